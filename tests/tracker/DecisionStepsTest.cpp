// The attack analysis and pitch-bend decisions on hand-made values.
#include "tracker/NoteTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Correlations = NoteTracker::Correlations;

// Shows how a NaN inside a table or as a score is treated.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a table that is zero except at the listed indices, so no unlisted position can peak or
// add to a walk.
Correlations correlations(std::initializer_list<std::pair<int, float>> values)
{
    Correlations r{};
    for (const auto& [index, value] : values)
        r[static_cast<size_t>(index)] = value;
    return r;
}

// One row for strongestPeak: the table and the index expected back, with name as the test's
// suffix.
struct PeakCase
{
    std::string name;
    Correlations r;
    int candidate;
};

// Prints only the name when gtest reports a failing parameter, instead of the whole table.
void PrintTo(const PeakCase& c, std::ostream* os)
{
    *os << c.name;
}

// An empty fixture is enough; TEST_P only needs a TestWithParam class to carry the row type.
class StrongestPeakTest : public ::testing::TestWithParam<PeakCase>
{
};

TEST_P(StrongestPeakTest, PicksTheLargestPositiveLocalMaximum)
{
    // The rows expect 0 whenever no index qualifies, and that works as a "no peak" answer because
    // index 0 is an edge and is never a peak itself. A plateau, a negative maximum or a NaN beside
    // a value rules that value out, and equal peaks go to the lower index.
    EXPECT_EQ(NoteTracker::strongestPeak(GetParam().r), GetParam().candidate);
}

// The generator turns each row's name into the test name, so names must stay unique and use only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Tables, StrongestPeakTest,
    ::testing::Values(
        PeakCase{"AllZero", Correlations{}, 0}, PeakCase{"SinglePeak", correlations({{22, 0.9f}}), 22},
        PeakCase{"LargerPeakWins", correlations({{10, 0.8f}, {30, 0.9f}}), 30},
        PeakCase{"TieGoesToLowestIndex", correlations({{10, 0.9f}, {30, 0.9f}}), 10},
        // Candidates 0 and 61 have only one neighbour and are never peaks themselves.
        PeakCase{"EdgesAreNotCandidates", correlations({{0, 0.99f}, {1, 0.5f}, {60, 0.3f}, {61, 0.99f}}), 0},
        PeakCase{"PlateauIsNotAPeak", correlations({{20, 0.9f}, {21, 0.9f}}), 0},
        PeakCase{"NegativeMaximumIsNotAPeak",
                 []
                 {
                     // Every value is negative, so index 15 is a strict local maximum that is
                     // still not positive.
                     Correlations r;
                     r.fill(-0.5f);
                     r[15] = -0.1f;
                     return r;
                 }(),
                 0},
        PeakCase{"NaNNeighbourBlocksAPeak", correlations({{20, 0.9f}, {21, kNaN}, {40, 0.2f}}), 40}),
    [](const ::testing::TestParamInfo<PeakCase>& info) { return info.param.name; });

// One row for walkSubharmonics: the start index, then the expected count of strong peaks and the
// sum of values along the path.
struct WalkCase
{
    std::string name;
    Correlations r;
    int candidate;
    int strongCount;
    float sum;
};

void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

class SubharmonicWalkTest : public ::testing::TestWithParam<WalkCase>
{
};

TEST_P(SubharmonicWalkTest, CountsStrongPeaksAndSumsCorrelation)
{
    const WalkCase& c = GetParam();
    // Traced on WeakPeakOnlySums: 40 holds 0.9. At 28, 0.5 is below 0.6 x 0.9 = 0.54, so it is
    // summed but not counted. At 21, 0.55 is above 0.54 and counts. At 16, 0.3 is only summed. The
    // zero at 12 ends the walk, giving 2 strong peaks and a sum of 0.9 + 0.5 + 0.55 + 0.3 = 2.25.
    const NoteTracker::PeakWalk walk = NoteTracker::walkSubharmonics(c.r, c.candidate);
    EXPECT_EQ(walk.strongCount, c.strongCount);
    EXPECT_FLOAT_EQ(walk.sum, c.sum);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SubharmonicWalkTest,
    ::testing::Values(
        // Positions visited: 40, then 12, 7, 5 and 4 candidates further down.
        WalkCase{"AllFiveStrong", correlations({{40, 0.9f}, {28, 0.8f}, {21, 0.7f}, {16, 0.6f}, {12, 0.5f}}),
                 40, 5, 3.5f},
        WalkCase{"NoWalkWithoutCandidate", correlations({{28, 0.8f}}), 0, 0, 0.0f},
        WalkCase{"StopsAtFirstMissingPeak", correlations({{40, 0.9f}, {28, 0.8f}, {16, 0.6f}}), 40, 2, 1.7f},
        // A weak peak counts in the sum only and leaves the running best where it was.
        WalkCase{"WeakPeakOnlySums", correlations({{40, 0.9f}, {28, 0.5f}, {21, 0.55f}, {16, 0.3f}}), 40, 2,
                 2.25f},
        // 0.3f lies just above 0.6 x 0.5 in double, though not in float.
        WalkCase{"StrongRatioComparedInDouble", correlations({{40, 0.5f}, {28, 0.3f}}), 40, 2, 0.8f},
        WalkCase{"OtherPeaksOffThePathDoNotCount", correlations({{40, 0.9f}, {27, 0.9f}, {29, 0.9f}}), 40, 1,
                 0.9f},
        // From 20 the walk reaches 8 and 1; a step to 1 - 5 would leave the table.
        WalkCase{"StopsAtTheBottom", correlations({{20, 0.9f}, {8, 0.8f}, {1, 0.7f}}), 20, 3, 2.4f}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

TEST(PeriodScoreTest, MeasuresHowTheLastPeriodRepeatsTheOneBefore)
{
    const int lag = 50;
    // Each sample depends only on i % lag, so every period is bit-identical and the score of the
    // repeating signal is exactly zero, as EXPECT_EQ demands.
    std::vector<float> a(300);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<float>(std::sin(0.3 * static_cast<double>(i % lag)) + 0.1);

    EXPECT_EQ(NoteTracker::periodScore(a.data(), 300, lag), 0.0f);
    // Only the last two periods matter.
    std::vector<float> older = a;
    // Samples 0 to 199 lie before the last two periods (200 to 299), so overwriting them must
    // leave the score at zero.
    for (size_t i = 0; i < 200; ++i)
        older[i] = -7.0f;
    EXPECT_EQ(NoteTracker::periodScore(older.data(), 300, lag), 0.0f);
    // Fewer than two periods: a score no candidate can beat.
    EXPECT_EQ(NoteTracker::periodScore(a.data(), 2 * lag - 1, lag), 2.0f);
    // The last period 1.2 times the one before: (1.2 - 1.44) / 1.44.
    std::vector<float> growing = a;
    for (size_t i = 250; i < 300; ++i)
        growing[i] = 1.2f * a[i];
    EXPECT_NEAR(NoteTracker::periodScore(growing.data(), 300, lag), -1.0 / 6.0, 1e-5);
    const std::vector<float> silent(300, 0.0f);
    // An all-zero input yields NaN, and the neighbour table below shows that a NaN score is never
    // confirmed.
    EXPECT_TRUE(std::isnan(NoteTracker::periodScore(silent.data(), 300, lag)));
}

// One row for neighboursConfirm: a score, the scores of the shorter and the longer neighbour, and
// whether the score is confirmed.
struct NeighbourCase
{
    float own, shorter, longer;
    bool confirmed;
};

void PrintTo(const NeighbourCase& c, std::ostream* os)
{
    *os << c.own << " vs " << c.shorter << ", " << c.longer;
}

class NeighbourCheckTest : public ::testing::TestWithParam<NeighbourCase>
{
};

TEST_P(NeighbourCheckTest, RequiresTheBestScoreWithinBounds)
{
    const NeighbourCase& c = GetParam();
    // The rows confirm a score only when it is strictly above both neighbours and strictly between
    // -0.1f and 0.5f. The floats just inside those bounds, 0.49999997f and -0.099999994f, pass,
    // while 0.5f and -0.1f fail. A NaN score or a NaN shorter neighbour fails too.
    EXPECT_EQ(NoteTracker::neighboursConfirm(c.own, c.shorter, c.longer), c.confirmed);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, NeighbourCheckTest,
    ::testing::Values(NeighbourCase{0.0f, -0.5f, -0.5f, true}, NeighbourCase{0.0f, 0.1f, -0.5f, false},
                      NeighbourCase{0.0f, -0.5f, 0.1f, false}, NeighbourCase{0.0f, 0.0f, -0.5f, false},
                      NeighbourCase{0.49999997f, -1.0f, -1.0f, true},
                      NeighbourCase{0.5f, -1.0f, -1.0f, false},
                      NeighbourCase{-0.099999994f, -1.0f, -1.0f, true},
                      NeighbourCase{-0.1f, -1.0f, -1.0f, false}, NeighbourCase{-0.3f, -1.0f, -1.0f, false},
                      NeighbourCase{kNaN, -1.0f, -1.0f, false}, NeighbourCase{0.0f, 2.0f, -1.0f, false},
                      NeighbourCase{0.0f, kNaN, -1.0f, false}));

struct VelocityLevelCase
{
    float levelDb;
    int velocity;
};

void PrintTo(const VelocityLevelCase& c, std::ostream* os)
{
    *os << c.levelDb << " dB";
}

class VelocityCurveTest : public ::testing::TestWithParam<VelocityLevelCase>
{
};

TEST_P(VelocityCurveTest, FollowsTheSmoothstepAboveThreshold)
{
    // The rows fit truncating 127 times the smoothstep of t = (level + 30.2) / 25, with 1 as the
    // floor. At -17.7 dB, t = 0.5, the smoothstep is 0.5, and 63.5 truncates to 63. At -28.3 dB, t
    // = 0.076 gives about 2.09, hence 2. From -5.2 dB up, t reaches 1 and the result is 127.
    EXPECT_EQ(NoteTracker::velocityForLevel(GetParam().levelDb, -30.2f, 25.0f), GetParam().velocity);
}

// The hex levels are ones where evaluating (3 - 2t) t t instead of (3 - 2t) (t t) truncates to a
// different velocity.
INSTANTIATE_TEST_SUITE_P(Levels, VelocityCurveTest,
                         ::testing::Values(VelocityLevelCase{-40.0f, 1}, VelocityLevelCase{-30.2f, 1},
                                           VelocityLevelCase{-28.5f, 1}, VelocityLevelCase{-28.3f, 2},
                                           VelocityLevelCase{-17.7f, 63}, VelocityLevelCase{-5.2f, 127},
                                           VelocityLevelCase{20.0f, 127},
                                           VelocityLevelCase{-0x1.9e52a2p+4f, 9},
                                           VelocityLevelCase{-0x1.8194cep+4f, 19},
                                           VelocityLevelCase{-0x1.2f36dep+4f, 53},
                                           VelocityLevelCase{-0x1.0d87ccp+4f, 70}));

// One row for bendValue: a deviation and the bend value expected, from 0 to 16383 and centred on
// 8192.
struct BendValueCase
{
    double deviation;
    int32_t value;
};

void PrintTo(const BendValueCase& c, std::ostream* os)
{
    *os << c.deviation;
}

class BendValueTest : public ::testing::TestWithParam<BendValueCase>
{
};

TEST_P(BendValueTest, ScalesAndClampsTheDeviation)
{
    // The rows fit 8192 plus the deviation times 8191, rounded and clamped to 0 to 16383. For 0.5
    // the product is 4095.5, which rounds to 4096. For -1.0 the result is exactly 1. For -1.0001
    // the product is -8191.82, which rounds to -8192 and lands on 0.
    EXPECT_EQ(NoteTracker::bendValue(GetParam().deviation), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Deviations, BendValueTest,
    ::testing::Values(BendValueCase{0.0, 8192}, BendValueCase{1.0, 16383}, BendValueCase{1.5, 16383},
                      BendValueCase{-1.0, 1}, BendValueCase{-1.0001, 0}, BendValueCase{-3.0, 0},
                      BendValueCase{0.5, 8192 + 4096}, BendValueCase{-0.5, 8192 - 4096},
                      // x 8191 gives exactly 2.5: halves round away from zero.
                      BendValueCase{0x1.400ap-12, 8192 + 3}, BendValueCase{-0x1.400ap-12, 8192 - 3},
                      // Just below 4095.5 in double, but the deviation rounds to 0.5f first.
                      BendValueCase{(4095.5 - 1e-9) / 8191.0, 8192 + 4096}));
} // namespace

namespace
{
using Verdict = NoteTracker::SustainVerdict;

// One row for sustainVerdict: the four arguments and the verdict expected, with name as the test's
// suffix.
struct VerdictCase
{
    const char* name;
    float u, previousU, best;
    bool bends;
    Verdict verdict;
};

void PrintTo(const VerdictCase& c, std::ostream* os)
{
    *os << c.name;
}

class SustainVerdictTest : public ::testing::TestWithParam<VerdictCase>
{
};

// The same third value can end differently: -0.7 is past the break level without bends, yet
// InvertedWithBends keeps the note because with bends the break lies lower.
TEST_P(SustainVerdictTest, KeepsLosesOrLeavesTheNote)
{
    const VerdictCase& c = GetParam();
    // In JumpWithoutBends the first value, 0.2, is within the 0.3 limit, but it moves 0.64 from
    // the previous -0.44. So the pitch is lost where the limit alone would keep the note.
    EXPECT_EQ(NoteTracker::sustainVerdict(c.u, c.previousU, c.best, c.bends), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SustainVerdictTest,
    ::testing::Values(VerdictCase{"Centred", 0.0f, 0.0f, 0.0f, false, Verdict::Keep},
                      // Without bends the pitch may wander 0.3 units before the note is left.
                      VerdictCase{"WithinLegato", 0.29f, 0.25f, -0.1f, false, Verdict::Keep},
                      // Compared in double: 0.3f lies just above 0.3.
                      VerdictCase{"LegatoLimitInFloat", 0.3f, 0.25f, -0.1f, false, Verdict::LeaveNote},
                      VerdictCase{"PastLegato", 7.0f / 22.0f, 6.0f / 22.0f, -0.1f, false, Verdict::LeaveNote},
                      VerdictCase{"PastLegatoBelow", -0.31f, -0.28f, -0.1f, false, Verdict::LeaveNote},
                      VerdictCase{"BendsFollow", 1.3f, 1.25f, -0.1f, true, Verdict::Keep},
                      // Beyond 1.3 units, or a jump of more than 0.63, the pitch is lost either way.
                      VerdictCase{"TooFar", 29.0f / 22.0f, 28.0f / 22.0f, -0.1f, true, Verdict::LosePitch},
                      VerdictCase{"TooFarBelow", -1.31f, -1.28f, -0.1f, true, Verdict::LosePitch},
                      VerdictCase{"JumpWithBends", 0.64f, 0.0f, -0.1f, true, Verdict::LosePitch},
                      VerdictCase{"JumpWithoutBends", 0.2f, -0.44f, -0.1f, false, Verdict::LosePitch},
                      VerdictCase{"LargestStep", 0.63f, 0.0f, -0.1f, true, Verdict::Keep},
                      // The break level: -0.68 without bends, -1.58 with them (-0.68f and -1.58f lie
                      // just below them).
                      VerdictCase{"AboveLegatoBreak", 0.0f, 0.0f, -0.67f, false, Verdict::Keep},
                      VerdictCase{"AtLegatoBreak", 0.0f, 0.0f, -0.68f, false, Verdict::LosePitch},
                      VerdictCase{"InvertedWithBends", 0.0f, 0.0f, -0.7f, true, Verdict::Keep},
                      VerdictCase{"AboveBendsBreak", 0.0f, 0.0f, -1.57f, true, Verdict::Keep},
                      VerdictCase{"AtBendsBreak", 0.0f, 0.0f, -1.58f, true, Verdict::LosePitch},
                      VerdictCase{"FarBelow", 0.0f, 0.0f, -100.0f, true, Verdict::LosePitch}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });
} // namespace
