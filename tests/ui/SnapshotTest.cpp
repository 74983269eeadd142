#include "EditorSnapshots.h"

#include "EditorFixture.h"

using Snapshots = EditorFixture;

TEST_F(Snapshots, EveryViewIsWrittenAsAnImageOfTheEditorsSize)
{
    std::vector<float> samples;
    double rate = 0.0;
    ASSERT_TRUE(EditorSnapshots::readRecording(juce::File(LUDRA_EXAMPLE_PHRASE), samples, rate));
    samples.resize(std::min(samples.size(), static_cast<size_t>(2.0 * rate)));
    EditorSnapshots::feed(processor(), main(), samples, rate);
    EXPECT_NE(main().getNoteViewer().getNoteText(), "--") << "a note of the phrase is shown";

    const auto folder = juce::File::createTempFile("snapshots");
    juce::String error;
    ASSERT_TRUE(EditorSnapshots::writeAll(*editor, folder, error)) << error;
    for (const auto& view : EditorSnapshots::views())
    {
        const auto image = juce::ImageFileFormat::loadFrom(folder.getChildFile(view.fileName));
        ASSERT_TRUE(image.isValid()) << view.fileName;
        EXPECT_EQ(image.getWidth(), 787);
        EXPECT_EQ(image.getHeight(), 487);
    }
    folder.deleteRecursively();
}

TEST_F(Snapshots, EachViewShowsItsPanelAndItsHighlightedItem)
{
    for (const auto& view : EditorSnapshots::views())
    {
        (void)EditorSnapshots::render(*editor, view);
        EXPECT_TRUE(main().getMenuItem(view.mainView).isSelected()) << view.fileName;
        if (auto* panel = main().getViewPanel(view.mainView))
        {
            EXPECT_TRUE(panel->isVisible()) << view.fileName;
        }
        EXPECT_EQ(main().getPeakWarning().isVisible(), view.peakWarning) << view.fileName;
        if (view.conversionPage >= 0)
        {
            EXPECT_EQ(conversion().getPage(), view.conversionPage) << view.fileName;
        }
    }
}
