#include "tracker/NoteTracker.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct OnsetCase
{
    std::string name;
    std::vector<float> input;
    std::vector<int> onsets; // indices where step() reports an onset
};

void PrintTo(const OnsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class OnsetDetectorTest : public ::testing::TestWithParam<OnsetCase>
{
};

TEST_P(OnsetDetectorTest, ReportsOnsetsAt)
{
    NoteTracker::OnsetDetector d;
    d.reset();
    std::vector<int> onsets;
    for (size_t i = 0; i < GetParam().input.size(); ++i)
        if (d.step(GetParam().input[i]))
            onsets.push_back(static_cast<int>(i));
    EXPECT_EQ(onsets, GetParam().onsets);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, OnsetDetectorTest,
    ::testing::Values(
        // A reset detector fires on any magnitude above 0.001.
        OnsetCase{"ResetFiresJustAboveOneThousandth", {0.0009f, -0.001f, 0.00101f}, {2}},
        OnsetCase{"ResetFiresOnNegativeInput", {-0.5f}, {0}},
        // Armed: bigger samples of the same sign raise the peak but never fire.
        OnsetCase{"ArmedIgnoresRisesUntilZeroCrossing", {0.1f, 0.2f, 0.9f, 0.5f}, {0}},
        // After a crossing, only a magnitude above 1.5 x peak fires.
        OnsetCase{"RearmsAfterCrossingAboveRatio", {0.1f, -0.05f, 0.15f, -0.151f}, {0, 3}},
        OnsetCase{"PeakFollowsTheLargestArmedSample", {0.1f, 0.4f, -0.5f, 0.61f}, {0}},
        // An exact zero is on neither side, so it is never a crossing.
        OnsetCase{"ExactZeroIsNotACrossing", {0.1f, 0.0f, -0.5f, 0.0f, 0.9f}, {0}},
        OnsetCase{"ZeroThenSignChangeIsNotACrossing", {0.1f, 0.05f, 0.0f, -0.02f, 0.0f, 1.0f}, {0}},
        // The crossing sample itself can not fire: it only disarms.
        OnsetCase{"CrossingSampleOnlyDisarms", {0.1f, -0.9f, 0.0f, 0.9f}, {0}},
        OnsetCase{"NaNNeverFires", {std::numeric_limits<float>::quiet_NaN(), 0.5f}, {1}}),
    [](const ::testing::TestParamInfo<OnsetCase>& info) { return info.param.name; });

TEST(OnsetDetectorResetTest, RestoresIdlePeakAndDisarms)
{
    NoteTracker::OnsetDetector d;
    d.step(0.8f);
    d.reset();
    EXPECT_FALSE(d.armed);
    EXPECT_EQ(d.peak, 0.00066666672f);
    EXPECT_EQ(d.lastSample, 0.0f);
    EXPECT_EQ(d.ratio, 1.5f);
    EXPECT_TRUE(d.step(0.0011f));
}
} // namespace
