// The times and the lag table that prepare() derives from the sample rate.
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace
{
using namespace trackertest;

// One expected entry of the lag table: the candidate's index, its lag in samples and the note
// number that lag maps back to.
struct CandidateRow
{
    int index;
    int lag;
    int note;
};

// Expected timingFor() results at one rate. In both rows octaveGuard is twice attackLength,
// bendInterval is rate / 100 and the initial samples-since-note-off is rate / 4, e.g. 44100 gives
// 3528, 441 and 11025.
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

// Checks that the static timingFor() and a prepared tracker agree, so a change to either must keep
// both in step.
TEST_P(PrepareTest, DerivesTimesAndLagsFromTheRate)
{
    const RateCase& c = GetParam();
    const NoteTracker::Timing timing = NoteTracker::timingFor(c.rate);
    EXPECT_EQ(timing.levelWindow, c.levelWindow);
    EXPECT_EQ(timing.attackLength, c.attackLength);
    EXPECT_EQ(timing.octaveGuard, c.octaveGuard);
    EXPECT_EQ(timing.triggerDelay, c.triggerDelay);
    EXPECT_EQ(timing.bendInterval, c.bendInterval);
    EXPECT_EQ(timing.initialSinceNoteOff, c.samplesSinceNoteOff);
    for (const CandidateRow& row : c.rows)
    {
        SCOPED_TRACE("candidate " + std::to_string(row.index));
        // Only the first range's lag table is compared here.
        EXPECT_EQ(timing.ranges[0].lags[static_cast<size_t>(row.index)], row.lag);
        EXPECT_EQ(NoteTracker::noteNumberForLag(c.rate, row.lag), row.note);
    }

    NoteTracker t;
    ASSERT_TRUE(t.prepare(c.rate));
    EXPECT_EQ(t.getSampleRate(), c.rate);
    EXPECT_EQ(t.settings().triggerDelaySamples, c.triggerDelay);
    // Since lags fall with the index, the highest start candidate has the shortest startable lag.
    EXPECT_EQ(t.shortestStartLag(), timing.ranges[0].lags[NoteTracker::kHighestStartCandidate]);
}

// Per rate, the initial samples-since-note-off (e.g. 11025 at 44100) already exceeds the octave
// guard (3528), so a high first note is not held back.
TEST_P(PrepareTest, AFreshTrackerIsLongPastTheOctaveGuard)
{
    // Nothing has sounded before: a note far above the lowest candidate starts within its attack
    // instead of waiting out the guard that follows a note-off.
    const int rate = GetParam().rate;
    auto tracker = makeTracker({}, rate);
    // A period of rate / 880 samples is note 81; a quarter second gives the attack room to finish.
    const auto ons = only(feed(*tracker, saw(rate / 880.0, rate / 4, 0.3f)), kNoteOn);
    ASSERT_EQ(noteOnNumbers(ons), std::vector<int>{81});
    EXPECT_LT(ons.front().sample, NoteTracker::timingFor(rate).attackLength);
}

TEST_P(PrepareTest, LagTableFallsMonotonicallyAndStartableCandidatesMapToTheirNotes)
{
    const int rate = GetParam().rate;
    const NoteTracker::Timing timing = NoteTracker::timingFor(rate);
    const auto& lags = timing.ranges[0].lags;
    // Lags must fall strictly: a higher candidate index means a shorter period and so a higher
    // note.
    for (int i = 1; i < NoteTracker::kCandidateCount; ++i)
        EXPECT_LT(lags[static_cast<size_t>(i)], lags[static_cast<size_t>(i - 1)]) << i;
    // Candidate i maps to note i + 35, e.g. candidate 22 to 57 and 34 to 69 as in the rows above.
    for (int i = NoteTracker::kLowestStartCandidate; i <= NoteTracker::kHighestStartCandidate; ++i)
        EXPECT_EQ(NoteTracker::noteNumberForLag(rate, lags[static_cast<size_t>(i)]), i + 35) << i;
    // The lag bank reaches one semitone below the longest candidate period.
    EXPECT_GT(timing.lagBankSize, lags[0]);
}

TEST_P(PrepareTest, StartsIdleWithNothingToReport)
{
    NoteTracker t;
    ASSERT_TRUE(t.prepare(GetParam().rate));
    // Before any input the read-outs sit at their floors: -60 dB level and negative-infinity
    // confidence.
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
    // Covers negative, zero, a low rate and the value one below the minimum; each gets a fresh
    // tracker.
    for (int rate : {-44100, 0, 1000, NoteTracker::kMinimumSampleRate - 1})
    {
        NoteTracker t;
        EXPECT_FALSE(t.prepare(rate)) << rate;
    }
    NoteTracker t;
    // The minimum itself is accepted, so the bound is inclusive.
    EXPECT_TRUE(t.prepare(NoteTracker::kMinimumSampleRate));
}

TEST(PrepareRateTest, HigherRatesKeepTheNoteMappingAndTrackAnA)
{
    for (int rate : {88200, 96000, 192000})
    {
        SCOPED_TRACE(rate);
        auto tracker = makeTracker({}, rate);
        ASSERT_NE(tracker, nullptr);
        const auto lags = NoteTracker::timingFor(rate).ranges[0].lags;
        // The index-to-note mapping stays i + 35 at these rates, not just at 44.1 and 48 kHz.
        for (int i = NoteTracker::kLowestStartCandidate; i <= NoteTracker::kHighestStartCandidate; ++i)
            EXPECT_EQ(tracker->noteNumberForLag(lags[static_cast<size_t>(i)]), i + 35) << i;
        // A period of rate / 220 samples over half a second should give exactly one note-on, note
        // 57.
        const auto events = feed(*tracker, saw(rate / 220.0, rate / 2, 0.3f));
        EXPECT_EQ(noteOnNumbers(events), std::vector<int>{57});
    }
}
} // namespace
