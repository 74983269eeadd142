// The times and the lag table that prepare() derives from the sample rate.
#include "NoteTrackerProbe.h"
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace
{
using namespace trackertest;

struct CandidateRow
{
    int index;
    int lag;
    int note;
};

struct RateCase
{
    int rate;
    int levelWindow;
    int attackLength;
    int octaveGuard;
    int triggerDelay;
    int bendInterval;
    int samplesSinceNoteOff;
    std::vector<CandidateRow> rows;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.rate << " Hz";
}

class PrepareTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(PrepareTest, DerivesTimesAndLagsFromTheRate)
{
    const RateCase& c = GetParam();
    NoteTracker t;
    ASSERT_TRUE(t.prepare(c.rate));

    EXPECT_EQ(t.getSampleRate(), c.rate);
    EXPECT_EQ(probe(t).levelWindowSamples, c.levelWindow);
    EXPECT_EQ(probe(t).attackLengthSamples, c.attackLength);
    EXPECT_EQ(probe(t).octaveGuardSamples, c.octaveGuard);
    EXPECT_EQ(t.settings().triggerDelaySamples, c.triggerDelay);
    EXPECT_EQ(probe(t).bendIntervalSamples, c.bendInterval);
    EXPECT_EQ(probe(t).samplesSinceNoteOff, c.samplesSinceNoteOff);
    for (const CandidateRow& row : c.rows)
    {
        SCOPED_TRACE("candidate " + std::to_string(row.index));
        EXPECT_EQ(probe(t).lagTable[static_cast<size_t>(row.index)], row.lag);
        EXPECT_EQ(t.noteNumberForLag(row.lag), row.note);
    }
}

TEST_P(PrepareTest, LagTableFallsMonotonicallyAndStartableCandidatesMapToTheirNotes)
{
    NoteTracker t;
    ASSERT_TRUE(t.prepare(GetParam().rate));
    for (int i = 1; i < NoteTracker::kCandidateCount; ++i)
        EXPECT_LT(probe(t).lagTable[static_cast<size_t>(i)], probe(t).lagTable[static_cast<size_t>(i - 1)])
            << i;
    for (int i = NoteTracker::kLowestStartCandidate; i <= NoteTracker::kHighestStartCandidate; ++i)
        EXPECT_EQ(t.noteNumberForLag(probe(t).lagTable[static_cast<size_t>(i)]), i + 35) << i;
    // The lag bank reaches one semitone below the longest candidate period.
    EXPECT_GT(probe(t).lagBankSize, probe(t).lagTable[0]);
}

TEST_P(PrepareTest, StartsIdleWithNothingToReport)
{
    NoteTracker t;
    ASSERT_TRUE(t.prepare(GetParam().rate));
    EXPECT_EQ(t.getState(), TrackerState::Idle);
    EXPECT_EQ(t.droppedEvents(), 0u);
    EXPECT_EQ(t.levelDb(), -60.0f);
    EXPECT_EQ(t.confidence(), -std::numeric_limits<float>::infinity());
}

INSTANTIATE_TEST_SUITE_P(
    UsualRates, PrepareTest,
    ::testing::Values(
        RateCase{44100,
                 661,
                 1764,
                 3528,
                 352,
                 441,
                 11025,
                 {{0, 713, 35}, {3, 600, 38}, {22, 200, 57}, {34, 100, 69}, {58, 25, 93}, {61, 21, 96}}},
        RateCase{48000,
                 720,
                 1920,
                 3840,
                 384,
                 480,
                 12000,
                 {{0, 776, 35}, {3, 653, 38}, {22, 218, 57}, {34, 109, 69}, {58, 27, 93}, {61, 23, 96}}}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return "Rate" + std::to_string(info.param.rate); });
} // namespace

namespace
{
using namespace trackertest;

TEST(PrepareRateTest, RejectsRatesTooLowToTrack)
{
    for (int rate : {-44100, 0, 1000, NoteTracker::kMinimumSampleRate - 1})
    {
        NoteTracker t;
        EXPECT_FALSE(t.prepare(rate)) << rate;
    }
    NoteTracker t;
    EXPECT_TRUE(t.prepare(NoteTracker::kMinimumSampleRate));
}

TEST(PrepareRateTest, HigherRatesKeepTheNoteMappingAndTrackAnA)
{
    for (int rate : {88200, 96000, 192000})
    {
        SCOPED_TRACE(rate);
        auto tracker = makeTracker({}, rate);
        ASSERT_NE(tracker, nullptr);
        for (int i = NoteTracker::kLowestStartCandidate; i <= NoteTracker::kHighestStartCandidate; ++i)
            EXPECT_EQ(tracker->noteNumberForLag(probe(*tracker).lagTable[static_cast<size_t>(i)]), i + 35)
                << i;
        const auto events = feed(*tracker, saw(rate / 220.0, rate / 2, 0.3f));
        EXPECT_EQ(noteOnNumbers(events), std::vector<int>{57});
    }
}
} // namespace
