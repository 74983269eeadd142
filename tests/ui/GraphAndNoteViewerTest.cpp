/*
 * Tests for the scrolling graph and the note viewer. A graph maps values onto its height:
 * `yForValue` clamps to the edges, while `yForLevel` may land outside them. It keeps its values in
 * a ring read newest first and draws reference lines and a curve into a snapshot. The fixture test
 * reads the captions and edge labels of the conversion panel's two graphs. The note viewer is
 * driven call by call through `showNote`, `showTrigger` and `showCents` with one `Feed` reused
 * across calls, and each step's shown text is checked.
 */
#include "ui/NoteViewer.h"
#include "ui/ludra_graph.h"
#include "ui/ludra_lookandfeel.h"

#include "EditorFixture.h"

#include <limits>

namespace
{
// A level graph with -10 at its top edge and -40 at its bottom, a span of 30 dB; the confidence
// graph below passes its range the same way, top value first.
ludra_graph levelGraph()
{
    return ludra_graph(juce::Colour(ludra_lookandfeel::accent), juce::Colour(ludra_lookandfeel::accentFaint),
                       juce::Colour(ludra_lookandfeel::grey), -10.0f, -40.0f);
}
} // namespace

TEST(Graph, ValuesMapOntoTheHeightClampedToTheEdges)
{
    // Top value 2, bottom 0, 95 px high: 1 lands halfway at 47.5. Values above the top clamp to 0.
    // Values below the bottom, -inf and NaN all give the bottom row, 95.
    ludra_graph confidence(juce::Colours::orange, juce::Colours::orange, juce::Colours::grey, 2.0f, 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value, y;
    } cases[] = {
        {0.0f, 95.0f}, {1.0f, 47.5f}, {2.0f, 0.0f},   {3.0f, 0.0f},
        {-inf, 95.0f}, {inf, 0.0f},   {-1.0f, 95.0f}, {std::numeric_limits<float>::quiet_NaN(), 95.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(confidence.yForValue(c.value, 95.0f), c.y) << c.value;

    auto level = levelGraph();
    // -30.2 dB lies 20.2 dB below the -10 top of a 30 dB span, so y / 95 = 20.2 / 30 = 1 - 9.8 /
    // 30, about 0.673.
    EXPECT_NEAR(level.yForLevel(-30.2f, 95.0f) / 95.0f, 1.0f - 9.8f / 30.0f, 1e-6f);
    // -5.2 dB lies 4.8 dB above the top, so y is about 95 × -4.8 / 30 = -15.2: the level mapping
    // is not clamped.
    EXPECT_LT(level.yForLevel(-5.2f, 95.0f), 0.0f) << "the second reference line lies above the top edge";
}

TEST(Graph, NewestValueFirstAndTheRingWraps)
{
    auto graph = levelGraph();
    // Pushes 0 … numPoints + 4: the ring holds numPoints values, so the first five (0 to 4) are
    // overwritten and the oldest kept is 5.
    for (int i = 0; i < ludra_graph::numPoints + 5; ++i)
        graph.push(static_cast<float>(i));
    EXPECT_EQ(graph.valueAt(0), ludra_graph::numPoints + 4.0f);
    EXPECT_EQ(graph.valueAt(ludra_graph::numPoints - 1), 5.0f);
    // `fill` overwrites every slot, newest included.
    graph.fill(-60.0f);
    EXPECT_EQ(graph.valueAt(0), -60.0f);
}

TEST(Graph, LevelGraphDrawsTheReferenceLineAtTwoThirdsDownAndAFlatCurveAtTheBottom)
{
    // Held for the whole test so the graph draws with the shared look and feel, which is the
    // default only while a holder exists.
    auto lookAndFeel = ludra_lookandfeel::shared();
    auto graph = levelGraph();
    graph.setSize(185, 95);
    // -60 lies below the -40 bottom, so the curve is expected flat along the last row, 94.
    graph.fill(-60.0f);
    graph.addReferenceLevel(-30.2f);
    // This line maps above the top edge (y about -15), so the rows checked for transparency below
    // carry no second line.
    graph.addReferenceLevel(-5.2f);
    const auto image = graph.createComponentSnapshot(graph.getLocalBounds(), true, 1.0f);

    const int lineY = static_cast<int>(95.0f * (1.0f - 9.8f / 30.0f)); // 63.97: rows 63 and 64 share it
    // Column 92 is the middle of the 185 px wide graph; alpha 0 means nothing was drawn there.
    auto brightness = [&](int y) { return image.getPixelAt(92, y).getAlpha(); };
    // The line falls between two rows and is antialiased across both, so their alphas are summed.
    EXPECT_GT(brightness(lineY) + brightness(lineY + 1), 200);
    for (int y : {5, 30, lineY - 3, lineY + 4, 85})
        EXPECT_EQ(brightness(y), 0) << y;
    EXPECT_TRUE(near(image.getPixelAt(92, 94), ludra_lookandfeel::accent, 40))
        << "the curve lies at the bottom";
}

// The graphs page says what each graph shows, in which unit, and the values at its edges.
TEST_F(EditorFixture, TheGraphsAreNamedWithTheirUnitsAndRanges)
{
    auto& level = conversion().getLevelGraph();
    auto& confidence = conversion().getConfidenceGraph();
    EXPECT_EQ(level.getCaption(), "INPUT LEVEL (dB)");
    EXPECT_EQ(confidence.getCaption(), "CONFIDENCE");
    // `edgeText(true)` is the label of the top edge and `edgeText(false)` that of the bottom,
    // matching each graph's range.
    EXPECT_EQ(level.edgeText(true), "-10");
    EXPECT_EQ(level.edgeText(false), "-40");
    EXPECT_EQ(confidence.edgeText(true), "2");
    EXPECT_EQ(confidence.edgeText(false), "0");

    // Written where nothing else is drawn: the top left corner above a curve at the bottom.
    level.fill(-60.0f);
    // Filling with -60 keeps the curve on the bottom row, so bright pixels in the top left corner
    // can only come from the caption.
    const auto image = level.createComponentSnapshot(level.getLocalBounds(), true, 1.0f);
    int lit = 0;
    // Rows 1 to 13 and columns 3 to 59 enclose the caption; more than 20 pixels brighter than 0.5
    // count as text.
    for (int y = 1; y < 14; ++y)
        for (int x = 3; x < 60; ++x)
            lit += image.getPixelAt(x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT(lit, 20) << "no caption drawn";
}

// The last note played stays after it ended, until the next.
TEST(NoteViewer, ShowsEachNewNoteAndKeepsTheLastOneAfterItEnds)
{
    NoteViewer viewer;
    // The same `Feed` is passed on every tick, so the viewer sees one continuous stream of ticks.
    NoteViewer::Feed feed;
    struct Tick
    {
        int note, velocity;
        const char* shown;
    } ticks[] = {
        {60, 100, "C4"},
        {61, 100, "C#4"},
        {60, 100, "C4"},
        {60, 100, "C4"}, // a new number shows at once
        {60, 90, "C4"},
        {10, 80, "C4"},
        {10, 80, "C4"}, // notes below 21 never show
        {60, 0, "C4"},
        {60, 0, "C4"},
        {60, 0, "C4"},
        {60, 0, "C4"},
        {60, 0, "C4"},
        {60, 0, "C4"},
        {60, 0, "C4"}, // long after the note ended
        {60, 0, "C4"},
        {64, 0, "C4"},
        {64, 70, "E4"},
        {64, 0, "E4"},
        {69, 70, "A4"}, // silence broken
                        // early
        {21, 71, "A0"},
        {22, 71, "A#0"},
        {127, 72, "G9"},
    };
    int i = 0;
    for (const auto& t : ticks)
    {
        viewer.showNote(feed, t.note, t.velocity);
        EXPECT_EQ(viewer.getNoteText(), t.shown) << "tick " << i;
        ++i;
    }
}

// The note shown is the note played; the note sent is shown beside it when transposition or auto
// tune made it another.
TEST(NoteViewer, ShowsThePlayedNoteAndTheSentOneBesideItWhenTheyDiffer)
{
    NoteViewer viewer;
    NoteViewer::Feed feed;
    // The sent note is shown only while it differs from the played one. A sent value of -1, or one
    // equal to the played note, gives empty sent text, and the sent text stays after the note ends
    // (velocity 0).
    const struct
    {
        int played, velocity, sent;
        const char* note;
        const char* sentText;
    } ticks[] = {
        {45, 100, 47, "A2", "sent B2"}, {45, 100, 47, "A2", "sent B2"}, {45, 0, 47, "A2", "sent B2"},
        {40, 90, 40, "E2", ""},         {40, 90, -1, "E2", ""},
    };
    for (const auto& t : ticks)
    {
        viewer.showNote(feed, t.played, t.velocity, t.sent);
        EXPECT_EQ(viewer.getNoteText(), t.note) << t.played;
        EXPECT_EQ(viewer.getSentText(), t.sentText) << t.played;
    }
}

TEST(NoteViewer, TriggerModeShowsCcThenTheNumberSentThenTheNoteAgain)
{
    NoteViewer viewer;
    NoteViewer::Feed feed;
    // Note 62 shows "D4", which must still be shown after the trigger steps.
    viewer.showNote(feed, 62, 100);
    struct Step
    {
        int mode, sent;
        bool cc;
        int value;
    } steps[] = {{1, -1, true, -1}, {1, 17, true, -1}, {2, 17, true, 17}, {2, 17, true, 17},
                 {2, 18, true, 18}, {1, 18, true, -1}, {0, 18, false, -1}};
    for (const auto& s : steps)
    {
        viewer.showTrigger(s.mode, s.sent);
        EXPECT_EQ(viewer.isInCcMode(), s.cc) << s.mode;
        EXPECT_EQ(viewer.getCcValue(), s.value) << s.mode << " " << s.sent;
    }
    EXPECT_EQ(viewer.getNoteText(), "D4");
}

TEST(NoteViewer, ShowsTheCentsOnlyWhileANoteIsShown)
{
    const struct
    {
        float cents;
        const char* text;
    } cases[] = {{12.4f, "+12 cents"}, {-3.6f, "-4 cents"},  {0.2f, "0 cents"},
                 {-0.4f, "0 cents"},   {49.9f, "+50 cents"}, {std::numeric_limits<float>::quiet_NaN(), ""}};
    for (const auto& c : cases)
        EXPECT_EQ(NoteViewer::centsText(c.cents), c.text) << c.cents;

    NoteViewer viewer;
    NoteViewer::Feed feed;
    // Ignored while no note has been shown.
    viewer.showCents(10.0f);
    EXPECT_EQ(viewer.getCentsText(), "") << "no note yet";
    viewer.showNote(feed, 45, 100);
    viewer.showCents(10.0f);
    EXPECT_EQ(viewer.getCentsText(), "+10 cents");
    // NaN, meaning no pitch, clears the cents text.
    viewer.showCents(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(viewer.getCentsText(), "");
}
