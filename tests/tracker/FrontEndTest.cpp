// The per-sample front end: input filtering, history and the level measured since the onset.
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace trackertest;

TEST(FrontEndTest, EachLowPassStageIsRoundedToFloat)
{
    NoteTracker::InputFilter filter;
    filter.prepare(kRate);
    Biquad first;
    first.setLowPass(static_cast<double>(1000.0f / static_cast<float>(kRate)), 0.707);
    Biquad second = first;
    Biquad firstDouble = first;
    Biquad secondDouble = first;
    const Signal input = concat({saw(200.45, 3000, 0.3f), noise(3000, 0.5f)});
    int differsFromDoubleCascade = 0;
    for (float x : input)
    {
        const float stage1 = static_cast<float>(first.process(x));
        const float expected = static_cast<float>(second.process(stage1));
        ASSERT_EQ(filter.step(x), expected);
        const float unrounded = static_cast<float>(secondDouble.process(firstDouble.process(x)));
        differsFromDoubleCascade += unrounded != expected ? 1 : 0;
    }
    // The rounding between the stages is visible in this input.
    EXPECT_GT(differsFromDoubleCascade, 0);
}

TEST(FrontEndTest, HistoryKeepsEverySampleAcrossTheWrap)
{
    // The ring of a range switched to from a larger one, as the tracker uses it.
    NoteTracker::MirroredRing ring;
    const int size = 600;
    ring.allocate(800, 800);
    ring.resize(size);
    std::vector<float> pushed;
    for (int i = 0; i < size + 500; ++i)
    {
        const float y = 0.001f * static_cast<float>(i) - 0.3f;
        ring.push(y);
        pushed.push_back(y);
    }
    const float* newest = ring.newest();
    for (int k = 0; k < size; ++k)
        ASSERT_EQ(newest[-k], pushed[pushed.size() - 1 - static_cast<size_t>(k)]) << k;
    EXPECT_EQ(ring.writeIndex, (size + 500) % size);
    // A fresh ring reads silence behind its newest sample.
    ring.clear();
    ring.push(1.0f);
    EXPECT_EQ(ring.newest()[0], 1.0f);
    for (int k = 1; k < size; ++k)
        ASSERT_EQ(ring.newest()[-k], 0.0f) << k;
}

TEST(FrontEndTest, AttackMeasuresEveryMagnitudeSinceTheOnset)
{
    // A slowly rising level within one attack: onset at sample 0. The attack's read-out carries the
    // sum of magnitudes and the samples since the onset that the note-on's level is taken from.
    auto tracker = makeTracker();
    const int window = NoteTracker::timingFor(kRate).levelWindow;
    float sum = 0.0f;
    for (int i = 0; i <= 2 * window; ++i)
    {
        const float x = 0.1f + 1e-5f * static_cast<float>(i);
        ASSERT_TRUE(feed(*tracker, Signal{x}).empty());
        sum = i == 0 ? x : sum + x;
        const NoteTracker::AttackView view = tracker->attackView();
        ASSERT_EQ(view.samplesSinceOnset, i);
        ASSERT_EQ(view.magnitudeSum, sum);
        ASSERT_FALSE(view.noteStarted);
        ASSERT_EQ(tracker->getState(), TrackerState::Attack) << "a rise of 1e-5 per sample re-attacks " << i;
    }
}
} // namespace
