/*
 * Checks the editor snapshot tool three ways. The first test feeds up to two seconds of an example
 * recording into the processor, then writes every view and checks each image is 787 by 487. The
 * second renders each view and checks its menu item, panel, peak warning and conversion page. The
 * third draws all views afresh and compares them pixel by pixel with the committed pictures. The
 * first two share the EditorFixture's processor, main component and editor, and all three walk the
 * one list from EditorSnapshots::views().
 */
#include "EditorSnapshots.h"

#include "EditorFixture.h"

using Snapshots = EditorFixture;

TEST_F(Snapshots, EveryViewIsWrittenAsAnImageOfTheEditorsSize)
{
    std::vector<float> samples;
    double rate = 0.0;
    ASSERT_TRUE(EditorSnapshots::readRecording(juce::File(LUDRA_EXAMPLE_PHRASE), samples, rate));
    // Keeps at most two seconds of samples: at a rate of 44100 that is 88200 samples, and a
    // shorter recording stays whole.
    samples.resize(std::min(samples.size(), static_cast<size_t>(2.0 * rate)));
    EditorSnapshots::feed(processor(), main(), samples, rate);
    EXPECT_NE(main().getNoteViewer().getNoteText(), "--") << "a note of the phrase is shown";

    // The temporary path names the folder writeAll fills with one file per view; it is deleted at
    // the end, but not when an ASSERT stops the test first.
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
        // render leaves the main component in that view's state, so these checks read the state it
        // left behind.
        EXPECT_TRUE(main().getMenuItem(view.mainView).isSelected()) << view.fileName;
        if (auto* panel = main().getViewPanel(view.mainView))
        {
            EXPECT_TRUE(panel->isVisible()) << view.fileName;
        }
        EXPECT_EQ(main().getPeakWarning().isVisible(), view.peakWarning) << view.fileName;
        // A negative conversionPage marks a view whose conversion page is not checked.
        if (view.conversionPage >= 0)
        {
            EXPECT_EQ(conversion().getPage(), view.conversionPage) << view.fileName;
        }
    }
}

TEST(ReadmePictures, AreWhatLudraSnapshotDrawsNow)
{
    const auto folder = juce::File::createTempFile("pictures");
    juce::String error;
    ASSERT_TRUE(EditorSnapshots::drawAll(juce::File(LUDRA_EXAMPLE_PHRASE), EditorSnapshots::pictureSeconds,
                                         folder, error))
        << error;
    const juce::File committed(LUDRA_EDITOR_PICTURES);
    for (const auto& view : EditorSnapshots::views())
    {
        const auto drawn = juce::ImageFileFormat::loadFrom(folder.getChildFile(view.fileName));
        const auto stored = juce::ImageFileFormat::loadFrom(committed.getChildFile(view.fileName));
        ASSERT_TRUE(drawn.isValid()) << view.fileName;
        ASSERT_TRUE(stored.isValid()) << "docs/editor/" << view.fileName << " is missing";
        ASSERT_EQ(drawn.getBounds(), stored.getBounds()) << view.fileName;
        // Counts every ARGB mismatch instead of stopping at the first; any count above zero means
        // the committed picture no longer matches what is drawn.
        int differing = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                differing += drawn.getPixelAt(x, y).getARGB() != stored.getPixelAt(x, y).getARGB() ? 1 : 0;
        EXPECT_EQ(differing, 0)
            << "docs/editor/" << view.fileName
            << " is stale: draw it again with build/tools/snapshot/ludra-snapshot docs/editor";
    }
    folder.deleteRecursively();
}
