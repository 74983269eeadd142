// The per-sample front end: input filtering, history and the level window.
#include "NoteTrackerProbe.h"
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace trackertest;

TEST(FrontEndTest, EachLowPassStageIsRoundedToFloat)
{
    auto tracker = makeTracker();
    Biquad first = probe(*tracker).lowPass1;
    Biquad second = probe(*tracker).lowPass2;
    Biquad firstDouble = first;
    Biquad secondDouble = second;
    const Signal input = concat({saw(200.45, 3000, 0.3f), noise(3000, 0.5f)});
    int differsFromDoubleCascade = 0;
    for (float x : input)
    {
        feed(*tracker, Signal{x});
        const float stage1 = static_cast<float>(first.process(x));
        const float expected = static_cast<float>(second.process(stage1));
        ASSERT_EQ(probe(*tracker).filteredSample, expected);
        const float unrounded = static_cast<float>(secondDouble.process(firstDouble.process(x)));
        differsFromDoubleCascade += unrounded != expected ? 1 : 0;
    }
    // The rounding between the stages is visible in this input.
    EXPECT_GT(differsFromDoubleCascade, 0);
}

TEST(FrontEndTest, HistoryKeepsEveryFilteredSampleAcrossTheWrap)
{
    auto tracker = makeTracker();
    const int size = probe(*tracker).filteredHistory.size;
    const Signal input = saw(123.4, size + 500, 0.3f);
    std::vector<float> filtered;
    for (float x : input)
    {
        feed(*tracker, Signal{x});
        filtered.push_back(probe(*tracker).filteredSample);
    }
    const float* newest = probe(*tracker).filteredHistory.newest();
    for (int k = 0; k < size; ++k)
        ASSERT_EQ(newest[-k], filtered[filtered.size() - 1 - static_cast<size_t>(k)]) << k;
    EXPECT_EQ(probe(*tracker).filteredHistory.writeIndex, (size + 500) % size);
}

TEST(FrontEndTest, LevelWindowClosesEveryWindowLengthSinceTheOnset)
{
    // A slowly rising level within one attack: onset at sample 0, and each window's peak is its
    // last sample.
    auto tracker = makeTracker();
    const int window = probe(*tracker).levelWindowSamples;
    float sum = 0.0f;
    for (int i = 0; i <= 2 * window; ++i)
    {
        const float x = 0.1f + 1e-5f * static_cast<float>(i);
        feed(*tracker, Signal{x});
        sum = i == 0 ? x : sum + x;
        ASSERT_EQ(probe(*tracker).samplesSinceOnset, i);
        ASSERT_EQ(probe(*tracker).inputMagnitude, x);
        ASSERT_EQ(probe(*tracker).sumMagnitudeSinceOnset, sum);
        if (i < window)
            ASSERT_EQ(probe(*tracker).lastWindowPeak, 1.0f) << i;
        else
            ASSERT_EQ(probe(*tracker).lastWindowPeak, 0.1f + 1e-5f * static_cast<float>(i / window * window))
                << i;
    }
}
} // namespace
