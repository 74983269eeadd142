// Sounding notes: release, re-attack, legato changes, loss of pitch and pitch bends.
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
using namespace trackertest;

constexpr int kA3Period = 200; // candidate 22, note 57
const NoteTracker::Timing kTiming = NoteTracker::timingFor(kRate);

Settings withBends()
{
    Settings s;
    s.bends = true;
    return s;
}

Settings withLegato()
{
    Settings s;
    s.legato = true;
    return s;
}

struct EndingCase
{
    std::string name;
    Signal signal;
    Settings settings;
    int64_t changeAt;                  // sample where the input changes
    std::vector<TimedEvent> endEvents; // written in the sample that ends A3
    int nextNote;                      // note started afterwards, 0 for none
};

void PrintTo(const EndingCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoteEndingTest : public ::testing::TestWithParam<EndingCase>
{
};

TEST_P(NoteEndingTest, EndsTheNoteWithTheExpectedEvents)
{
    const EndingCase& c = GetParam();
    auto tracker = makeTracker(c.settings);
    const auto events = feed(*tracker, c.signal);

    const auto ons = only(events, kNoteOn);
    ASSERT_FALSE(ons.empty());
    ASSERT_EQ(ons[0].data1, 57);

    // The first note-off after the first note-on ends A3.
    int64_t endSample = -1;
    for (const TimedEvent& e : events)
        if (e.status == kNoteOff && e.sample > ons[0].sample)
        {
            endSample = e.sample;
            break;
        }
    ASSERT_GE(endSample, c.changeAt);
    EXPECT_EQ(at(events, endSample), c.endEvents);

    // Nothing but bends before the end.
    for (const TimedEvent& e : events)
    {
        if (e.sample > ons[0].sample && e.sample < endSample)
        {
            EXPECT_EQ(e.status, kBend);
        }
    }

    if (c.nextNote == 0)
    {
        EXPECT_EQ(ons.size(), 1u);
    }
    else
    {
        ASSERT_GE(ons.size(), 2u);
        EXPECT_EQ(ons[1].data1, c.nextNote);
    }
}

Signal kA3Then(const Signal& after, float level = 0.3f)
{
    return concat({saw(kA3Period, 13000, level), after});
}

INSTANTIATE_TEST_SUITE_P(
    Endings, NoteEndingTest,
    ::testing::Values(
        EndingCase{"LevelReleaseWithoutBends", kA3Then(silence(5000)), {}, 13000, {noteOff(57)}, 0},
        // With bends the fade is not a release; the collapsing periodicity ends the note.
        EndingCase{"FadeWithBendsLosesPitch",
                   kA3Then(silence(5000)),
                   withBends(),
                   13000,
                   {kBendCentre, noteOff(57)},
                   0},
        EndingCase{"ReattackInLevelSustain",
                   kA3Then(saw(kA3Period, 5000, 0.3f), 0.1f),
                   {},
                   13000,
                   {kBendCentre, noteOff(57)},
                   57},
        EndingCase{"ReattackInPitchSustain",
                   kA3Then(saw(kA3Period, 5000, 0.3f), 0.1f),
                   withBends(),
                   13000,
                   {kBendCentre, noteOff(57), kBendCentre},
                   57},
        // Four semitones in one step: the deviation jumps by more than 0.63 units.
        EndingCase{"PitchJumpLosesPitchWithLegato",
                   kA3Then(saw(150, 5000, 0.3f, 0.0)),
                   withLegato(),
                   13000,
                   {kBendCentre, noteOff(57)},
                   62},
        EndingCase{"PitchJumpLosesPitchWithBends",
                   kA3Then(saw(150, 5000, 0.3f, 0.0)),
                   withBends(),
                   13000,
                   {kBendCentre, noteOff(57)},
                   62},
        // A slow glide moves the deviation past 0.3 units: a plain note-off, then a fresh attack.
        EndingCase{
            "GlideIsALegatoChange", glide(220.0, 3.0, kRate, 0.3f), withLegato(), 0, {noteOff(57)}, 58}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST(LevelReleaseTest, EndsWithinOneLevelWindowOfTheFade)
{
    auto tracker = makeTracker();
    const auto events = feed(*tracker, kA3Then(silence(5000)));
    const auto offs = only(events, kNoteOff);
    ASSERT_EQ(offs.size(), 2u);
    // The window holding the last loud sample still reads loud; the next one releases.
    EXPECT_GT(offs[1].sample, 13000);
    EXPECT_LE(offs[1].sample, 13000 + 2 * kTiming.levelWindow);
    EXPECT_EQ(offs[1].sample % kTiming.levelWindow, 0);
    EXPECT_EQ(tracker->getState(), TrackerState::Idle);
}

TEST(LevelReleaseTest, BendsSwitchedOnDuringLevelSustainLeaveOnlyTheReattack)
{
    auto tracker = makeTracker();
    feed(*tracker, saw(kA3Period, 13000, 0.3f));
    ASSERT_EQ(tracker->getState(), TrackerState::LevelSustain);

    NoteTracker::Settings withBends = tracker->settings();
    withBends.bends = true;
    tracker->apply(withBends);
    EXPECT_TRUE(feed(*tracker, silence(20000)).empty());
    EXPECT_EQ(tracker->getState(), TrackerState::LevelSustain);

    const auto burst = feed(*tracker, Signal{0.5f});
    EXPECT_EQ(burst, (std::vector<TimedEvent>{kBendCentre, noteOff(57)}));
    EXPECT_EQ(tracker->getState(), TrackerState::Attack);
}

TEST(LevelReleaseTest, ReattackRestartsTheAttackWithTheDetectorReset)
{
    auto tracker = makeTracker();
    feed(*tracker, saw(kA3Period, 13000, 0.1f));
    ASSERT_EQ(tracker->getState(), TrackerState::LevelSustain);
    feed(*tracker, Signal{0.9f});
    EXPECT_EQ(tracker->getState(), TrackerState::Attack);
    EXPECT_EQ(tracker->attackView().samplesSinceOnset, 0);
    EXPECT_EQ(tracker->attackView().magnitudeSum, 0.9f);
    EXPECT_FALSE(tracker->attackView().noteStarted);
    // Left reset, so the next audible sample restarts the attack once more.
    feed(*tracker, Signal{0.002f});
    EXPECT_EQ(tracker->attackView().samplesSinceOnset, 0);
    EXPECT_EQ(tracker->attackView().magnitudeSum, 0.002f);
    feed(*tracker, Signal{0.002f});
    EXPECT_EQ(tracker->attackView().samplesSinceOnset, 1);
}

TEST(SustainStateTest, FlagsAtTheEndOfTheAttackChooseTheSustainState)
{
    struct Row
    {
        bool bends, legato;
        TrackerState state;
    };
    for (const Row& row :
         {Row{false, false, TrackerState::LevelSustain}, Row{true, false, TrackerState::PitchSustain},
          Row{false, true, TrackerState::PitchSustain}, Row{true, true, TrackerState::PitchSustain}})
    {
        Settings s;
        s.bends = row.bends;
        s.legato = row.legato;
        auto tracker = makeTracker(s);
        feed(*tracker, saw(kA3Period, 3000, 0.3f));
        EXPECT_EQ(tracker->getState(), row.state) << row.bends << row.legato;
    }
}

struct BendCase
{
    int period;     // of the input; the note is A3, period 200
    int finalValue; // 14-bit value of the settled pitch bend
};

void PrintTo(const BendCase& c, std::ostream* os)
{
    *os << "period " << c.period;
}

class PitchBendTest : public ::testing::TestWithParam<BendCase>
{
};

TEST_P(PitchBendTest, SendsSettledDeviationAtAFixedPace)
{
    const BendCase& c = GetParam();
    auto tracker = makeTracker(withBends());
    const auto events = feed(*tracker, sine(c.period, 30000, 0.3f));
    ASSERT_EQ(tracker->getState(), TrackerState::PitchSustain);
    ASSERT_EQ(only(events, kNoteOn).back().data1, 57);

    const auto bends = only(events, kBend);
    ASSERT_GT(bends.size(), 20u);
    // Onset at sample 0, sustain from attack length + 2; the lag range [lagTable[25],
    // lagTable[19]) fills first, then one bend every bend interval + 1 samples.
    const int64_t sustainStart = kTiming.attackLength + 2;
    EXPECT_EQ(bends.front().sample, sustainStart + kTiming.ranges[0].lags[19] + kTiming.bendInterval + 1);
    for (size_t i = 1; i < bends.size(); ++i)
        ASSERT_EQ(bends[i].sample - bends[i - 1].sample, kTiming.bendInterval + 1) << i;
    EXPECT_EQ(bends.back(), bend(c.finalValue));
}

// Deviation u = (200 - period) / 22 above the note (lagTable[24] = 178) and
// (200 - period) / 25 below it (lagTable[20] = 225); value = round(u x 8191) + 8192.
INSTANTIATE_TEST_SUITE_P(Periods, PitchBendTest,
                         ::testing::Values(BendCase{200, 8192}, BendCase{196, 8192 + 1489},
                                           BendCase{204, 8192 - 1311}, BendCase{198, 8192 + 745},
                                           BendCase{202, 8192 - 655}));

TEST(PitchBendTest, ExactlyCentredDeviationIsLowByteZeroHighByteSixtyFour)
{
    auto tracker = makeTracker(withBends());
    for (const TimedEvent& e : only(feed(*tracker, sine(kA3Period, 10000, 0.3f)), kBend))
    {
        EXPECT_EQ(e.data1, 0x00);
        EXPECT_EQ(e.data2, 0x40);
    }
}

TEST(PitchSustainTest, DecidesNothingUntilTheWholeLagRangeIsFilled)
{
    // Noise from the first sustain sample on: no periodicity at all, but the note only ends on the
    // first sample at which every lag of its range [lags[25], lags[19]) has a full window.
    const int32_t attackEnd = kTiming.attackLength + 2;
    const int32_t hi = kTiming.ranges[0].lags[19];
    const Signal signal = concat({saw(kA3Period, attackEnd, 0.3f), noise(hi + 100, 0.25f, 3)});
    auto tracker = makeTracker(withLegato());
    const auto events = feed(*tracker, signal);
    ASSERT_EQ(noteOnNumbers(events), std::vector<int>{57});
    const auto ending = select(events, [&](const TimedEvent& e) { return e.sample >= attackEnd; });
    ASSERT_FALSE(ending.empty());
    EXPECT_EQ(ending.front().sample, attackEnd + hi);
    EXPECT_EQ(at(ending, attackEnd + hi), (std::vector<TimedEvent>{kBendCentre, noteOff(57)}));
}
} // namespace

namespace
{
using namespace trackertest;

struct ReattackCase
{
    float amplitude; // of the steady square wave in LevelSustain
    float input;     // the single sample that follows
    bool reattacks;
};

void PrintTo(const ReattackCase& c, std::ostream* os)
{
    *os << c.input << " after " << c.amplitude;
}

class ReattackRatioTest : public ::testing::TestWithParam<ReattackCase>
{
};

TEST_P(ReattackRatioTest, OnlyARiseAboveOneAndAHalfTimesTheLastWindowPeakReattacks)
{
    // A square wave keeps every window peak at exactly its amplitude.
    const ReattackCase& c = GetParam();
    auto tracker = makeTracker();
    feed(*tracker, square(200, 13000, c.amplitude));
    ASSERT_EQ(tracker->getState(), TrackerState::LevelSustain);

    const auto events = feed(*tracker, Signal{c.input});
    if (c.reattacks)
    {
        EXPECT_EQ(events, (std::vector<TimedEvent>{kBendCentre, noteOff(57)}));
        EXPECT_EQ(tracker->getState(), TrackerState::Attack);
    }
    else
    {
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(tracker->getState(), TrackerState::LevelSustain);
    }
}

INSTANTIATE_TEST_SUITE_P(Jumps, ReattackRatioTest,
                         ::testing::Values(ReattackCase{0.25f, 0.25f, false},
                                           ReattackCase{0.25f, 0.37f, false},
                                           ReattackCase{0.25f, 0.375f, false},
                                           ReattackCase{0.25f, 0.38f, true},
                                           ReattackCase{0.25f, -0.38f, true}, ReattackCase{0.25f, 0.9f, true},
                                           // 0.3f is above 1.5 x 0.2f in double, not in float.
                                           ReattackCase{0.2f, 0.3f, true}));

struct QuietNoteCase
{
    float amplitude; // of a steady square wave, with a level reference low enough to start it
    bool retriggers;
};

void PrintTo(const QuietNoteCase& c, std::ostream* os)
{
    *os << c.amplitude;
}

class ReleaseLevelTest : public ::testing::TestWithParam<QuietNoteCase>
{
};

TEST_P(ReleaseLevelTest, PeaksBelowOneHundredthReleaseAndRetriggerSteadyNotes)
{
    Settings settings;
    settings.gain = 0.001f;
    const auto events = run(square(200, kRate, GetParam().amplitude), settings);
    const auto ons = only(events, kNoteOn);
    ASSERT_FALSE(ons.empty());
    if (GetParam().retriggers)
        EXPECT_GT(ons.size(), 5u);
    else
        EXPECT_EQ(ons.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, ReleaseLevelTest,
                         ::testing::Values(QuietNoteCase{0.0099f, true}, QuietNoteCase{0.0101f, false},
                                           QuietNoteCase{0.1f, false}));

TEST(LegatoChangeTest, EndsTheNoteWhenTheDeviationFirstExceedsThreeTenths)
{
    // A rising glide moves the best period down one sample at a time, deviations of n / 22: the
    // note ends, without a bend centre, once the period is 7 samples short of A3's 200.
    auto tracker = makeTracker(withLegato());
    const Signal rising = glide(220.0, 3.0, kRate, 0.3f);
    const auto events = feed(*tracker, rising);
    const auto offs = select(only(events, kNoteOff), [](const TimedEvent& e) { return e.sample > 3000; });
    ASSERT_FALSE(offs.empty());
    const TimedEvent end = offs.front();
    EXPECT_EQ(at(events, end.sample), std::vector<TimedEvent>{noteOff(57)});
    const double period =
        kRate / (220.0 * std::pow(2.0, 3.0 * static_cast<double>(end.sample) / kRate / 12.0));
    EXPECT_GT(period, 192.0);
    EXPECT_LT(period, 195.0);
}
} // namespace

namespace
{
using namespace trackertest;

TEST(LossOfPitchTest, BendsFollowAGlideUntilTheDeviationPassesOnePointThree)
{
    // Deviations move in steps of 1 / 22 here: the note is lost once the best period is 29 samples
    // short of A3's 200, its bends having risen to the top of the range on the way.
    auto tracker = makeTracker(withBends());
    const Signal rising = glide(220.0, 3.0, kRate, 0.3f);
    const auto events = feed(*tracker, rising);
    const auto offs = select(only(events, kNoteOff), [](const TimedEvent& e) { return e.sample > 3000; });
    ASSERT_FALSE(offs.empty());
    const int64_t end = offs.front().sample;
    EXPECT_EQ(at(events, end), (std::vector<TimedEvent>{kBendCentre, noteOff(57)}));
    const double period = kRate / (220.0 * std::pow(2.0, 3.0 * static_cast<double>(end) / kRate / 12.0));
    EXPECT_GT(period, 169.0);
    EXPECT_LT(period, 173.0);
    const auto bends = select(only(events, kBend), [end](const TimedEvent& e) { return e.sample < end; });
    ASSERT_GT(bends.size(), 5u);
    for (size_t i = 1; i < bends.size(); ++i)
        ASSERT_GE(bends[i].data2 * 128 + bends[i].data1, bends[i - 1].data2 * 128 + bends[i - 1].data1) << i;
    EXPECT_EQ(bends.back(), bend(16383));
}

TEST(ReleaseCheckTest, ReleaseAndReattackInOneSampleWriteBothSequences)
{
    struct Row
    {
        Settings settings;
        std::vector<TimedEvent> events;
    };
    for (const Row& row : {Row{{}, {noteOff(57), kBendCentre, noteOff(57)}},
                           Row{withLegato(), {noteOff(57), kBendCentre, noteOff(57), kBendCentre}}})
    {
        // A quiet note: the windows that closed during its attack peak below 0.01, so the first
        // sustain sample releases it, and a louder sample there also re-attacks.
        Settings settings = row.settings;
        settings.gain = 0.001f;
        auto tracker = makeTracker(settings);
        const int32_t firstSustainSample = kTiming.attackLength + 2;
        const auto attack = feed(*tracker, square(kA3Period, firstSustainSample, 0.0099f));
        ASSERT_EQ(noteOnNumbers(attack), std::vector<int>{57});
        const auto events = feed(*tracker, Signal{0.02f});
        EXPECT_EQ(events, row.events);
        EXPECT_EQ(tracker->getState(), TrackerState::Attack);
    }
}
} // namespace

namespace
{
using namespace trackertest;

TEST(LossOfPitchTest, NoiseDrowningABentNoteEndsIt)
{
    // A sawtooth with noise rising over it: the best period starts to jump about, and the first
    // jump of more than 0.63 units ends the note (the verdict's table has the limits).
    Signal signal = saw(kA3Period, 30000, 0.3f);
    const Signal hiss = noise(30000, 0.6f, 7);
    for (size_t i = 13000; i < signal.size(); ++i)
        signal[i] += static_cast<float>(std::min(1.0, (static_cast<double>(i) - 13000.0) / 3000.0)) * hiss[i];

    auto tracker = makeTracker(withBends());
    const auto events = feed(*tracker, signal);
    const auto offs = select(only(events, kNoteOff), [](const TimedEvent& e) { return e.sample > 13000; });
    ASSERT_FALSE(offs.empty()) << "the note survived the noise";
    EXPECT_EQ(at(events, offs.front().sample), (std::vector<TimedEvent>{kBendCentre, noteOff(57)}));
    // Up to there the bends stayed near the note: the noise moved the period, not the pitch.
    for (const TimedEvent& e : only(events, kBend))
    {
        if (e.sample < offs.front().sample)
        {
            ASSERT_NEAR(e.data2 * 128 + e.data1, 8192, 8191 / 2) << e.sample;
        }
    }
}
} // namespace

namespace
{
using namespace trackertest;

TEST(BreakLevelTest, APeriodRepeatingInvertedBreaksLegatoButNotBends)
{
    // The sawtooth starts flipping polarity every period: the same period now repeats inverted, so
    // the best periodicity in the range falls to about -0.7: below legato's break level of -0.68,
    // above the -1.58 of bends, which go on until the deviation gives way.
    Signal signal = saw(kA3Period, 20000, 0.3f);
    for (size_t i = 13000; i < signal.size(); ++i)
        if (((i - 13000) / kA3Period) % 2 == 1)
            signal[i] = -signal[i];
    auto endOf = [&signal](const Settings& settings)
    {
        const auto offs = select(only(run(signal, settings), kNoteOff),
                                 [](const TimedEvent& e) { return e.sample > 13000; });
        return offs.empty() ? int64_t{-1} : offs.front().sample;
    };
    const int64_t legatoEnd = endOf(withLegato());
    const int64_t bendsEnd = endOf(withBends());
    // The first inverted period begins at 13200; the legato note ends within its first period.
    EXPECT_GT(legatoEnd, 13200);
    EXPECT_LT(legatoEnd, 13200 + 2 * kA3Period);
    EXPECT_TRUE(bendsEnd < 0 || bendsEnd > legatoEnd) << bendsEnd;
}
} // namespace
