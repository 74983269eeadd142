// Sounding notes: release, re-attack, legato changes, loss of pitch and pitch bends.
#include "NoteTrackerProbe.h"
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
using namespace trackertest;

constexpr int kA3Period = 200; // candidate 22, note 57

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
    EXPECT_LE(offs[1].sample, 13000 + 2 * probe(*tracker).levelWindowSamples);
    EXPECT_EQ(offs[1].sample % probe(*tracker).levelWindowSamples, 0);
    EXPECT_EQ(tracker->getState(), TrackerState::Idle);
    EXPECT_EQ(probe(*tracker).samplesSinceNoteOff, 13000 + 5000 - 1 - offs[1].sample);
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
    EXPECT_EQ(probe(*tracker).samplesSinceOnset, 0);
    EXPECT_EQ(probe(*tracker).samplesSinceNoteOff, 0);
    EXPECT_EQ(probe(*tracker).sumMagnitudeSinceOnset, 0.9f);
    EXPECT_EQ(probe(*tracker).lastWindowPeak, 1.0f);
    EXPECT_EQ(probe(*tracker).noteIndex, 0);
    EXPECT_FALSE(probe(*tracker).noteStarted);
    // Left reset, so the next audible sample restarts the attack once more.
    EXPECT_FALSE(probe(*tracker).onsetDetector.armed);
    feed(*tracker, Signal{0.002f});
    EXPECT_TRUE(probe(*tracker).onsetDetector.armed);
    EXPECT_EQ(probe(*tracker).samplesSinceOnset, 0);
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
        EXPECT_EQ(probe(*tracker).previousNoteIndex, 22);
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
    const int64_t sustainStart = probe(*tracker).attackLengthSamples + 2;
    EXPECT_EQ(bends.front().sample,
              sustainStart + probe(*tracker).lagTable[19] + probe(*tracker).bendIntervalSamples + 1);
    for (size_t i = 1; i < bends.size(); ++i)
        ASSERT_EQ(bends[i].sample - bends[i - 1].sample, probe(*tracker).bendIntervalSamples + 1) << i;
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
    auto tracker = makeTracker(withLegato());
    const int32_t attackEnd = probe(*tracker).attackLengthSamples + 2;
    const int32_t lo = probe(*tracker).lagTable[25];
    const int32_t hi = probe(*tracker).lagTable[19];
    const Signal tone = saw(kA3Period, attackEnd + hi + 1, 0.3f);
    feed(*tracker, Signal(tone.begin(), tone.begin() + attackEnd));
    ASSERT_EQ(tracker->getState(), TrackerState::PitchSustain);
    for (int32_t i = 0; i < hi; ++i)
    {
        feed(*tracker, Signal{tone[static_cast<size_t>(attackEnd + i)]});
        ASSERT_EQ(probe(*tracker).bendCounter, 0) << i;
        ASSERT_EQ(probe(*tracker).lagBank.count[static_cast<size_t>(lo)], static_cast<uint32_t>(i + 1));
    }
    feed(*tracker, Signal{tone[static_cast<size_t>(attackEnd + hi)]});
    EXPECT_EQ(tracker->getState(), TrackerState::PitchSustain);
    EXPECT_EQ(probe(*tracker).bendCounter, 1);
    // Entries outside the note's range are never touched.
    EXPECT_EQ(probe(*tracker).lagBank.count[static_cast<size_t>(lo - 1)], 0u);
    EXPECT_EQ(probe(*tracker).lagBank.count[static_cast<size_t>(hi)], 0u);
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
    ASSERT_EQ(probe(*tracker).lastWindowPeak, c.amplitude);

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
    // A rising glide moves the best period down one sample at a time: deviations of n / 22.
    auto tracker = makeTracker(withLegato());
    const Signal rising = glide(220.0, 3.0, kRate, 0.3f);
    float before = 0.0f;
    for (size_t i = 0; i < rising.size(); ++i)
    {
        const auto events = feed(*tracker, Signal{rising[i]});
        if (i > 3000 && !events.empty())
        {
            ASSERT_EQ(events, std::vector<TimedEvent>{noteOff(57)});
            EXPECT_GT(probe(*tracker).previousDeviation, 0.3f);
            EXPECT_LE(before, 0.3f);
            EXPECT_GT(before, 0.2f);
            EXPECT_EQ(tracker->getState(), TrackerState::Idle);
            return;
        }
        before = probe(*tracker).previousDeviation;
    }
    FAIL() << "no legato change";
}
} // namespace

namespace
{
using namespace trackertest;

TEST(LossOfPitchTest, BendsFollowAGlideUntilTheDeviationPassesOnePointThree)
{
    auto tracker = makeTracker(withBends());
    const Signal rising = glide(220.0, 3.0, kRate, 0.3f);
    float before = 0.0f;
    int bends = 0;
    for (size_t i = 0; i < rising.size(); ++i)
    {
        const auto events = feed(*tracker, Signal{rising[i]});
        if (i > 3000 && !events.empty() && events.back().status == kNoteOff)
        {
            EXPECT_EQ(events, (std::vector<TimedEvent>{kBendCentre, noteOff(57)}));
            // Deviations move in steps of 1 / 22 here: the last kept one is the largest below 1.3.
            EXPECT_LE(before, 1.3f);
            EXPECT_GT(before, 1.25f);
            EXPECT_EQ(tracker->getState(), TrackerState::Idle);
            EXPECT_GT(bends, 5);
            return;
        }
        bends += static_cast<int>(only(events, kBend).size());
        before = probe(*tracker).previousDeviation;
    }
    FAIL() << "the note never lost its pitch";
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
        const int32_t firstSustainSample = probe(*tracker).attackLengthSamples + 2;
        const auto attack = feed(*tracker, square(kA3Period, firstSustainSample, 0.0099f));
        ASSERT_EQ(noteOnNumbers(attack), std::vector<int>{57});
        ASSERT_LT(probe(*tracker).lastWindowPeak, 0.01f);
        const auto events = feed(*tracker, Signal{0.02f});
        EXPECT_EQ(events, row.events);
        EXPECT_EQ(tracker->getState(), TrackerState::Attack);
    }
}
} // namespace

namespace
{
using namespace trackertest;

TEST(LossOfPitchTest, NoiseDrowningABentNoteEndsItAtTheFirstDeviationJumpAboveSixtyThreeHundredths)
{
    // A sawtooth with noise rising over it: the best period starts to jump about.
    Signal signal = saw(kA3Period, 30000, 0.3f);
    const Signal hiss = noise(30000, 0.6f, 7);
    for (size_t i = 13000; i < signal.size(); ++i)
        signal[i] += static_cast<float>(std::min(1.0, (static_cast<double>(i) - 13000.0) / 3000.0)) * hiss[i];

    auto tracker = makeTracker(withBends());
    feed(*tracker, Signal(signal.begin(), signal.begin() + 13000));
    ASSERT_EQ(tracker->getState(), TrackerState::PitchSustain);
    for (size_t i = 13000; i < signal.size(); ++i)
    {
        const float kept = probe(*tracker).previousDeviation;
        const auto events = feed(*tracker, Signal{signal[i]});
        const double step = std::fabs(static_cast<double>(probe(*tracker).deviation) - kept);
        if (tracker->getState() != TrackerState::PitchSustain)
        {
            EXPECT_EQ(events, (std::vector<TimedEvent>{kBendCentre, noteOff(57)}));
            EXPECT_LE(std::fabs(probe(*tracker).deviation), 1.3f);
            EXPECT_GT(step, 0.63);
            return;
        }
        ASSERT_LE(step, 0.63) << "sample " << i << " kept the note after a jump";
    }
    FAIL() << "the note survived the noise";
}
} // namespace

namespace
{
using namespace trackertest;

struct BreakCase
{
    std::string name;
    Settings settings;
    bool endsByPeriodicity; // rather than by the deviation leaving +-1.3
};

void PrintTo(const BreakCase& c, std::ostream* os)
{
    *os << c.name;
}

class BreakLevelTest : public ::testing::TestWithParam<BreakCase>
{
};

TEST_P(BreakLevelTest, PeriodicityBelowTheBreakLevelEndsTheNote)
{
    // The sawtooth starts flipping polarity every period: the same period now repeats inverted,
    // so the best periodicity in the range falls to about -0.7 (-0.68 breaks without bends,
    // -1.58 with them).
    const BreakCase& c = GetParam();
    Signal signal = saw(kA3Period, 20000, 0.3f);
    for (size_t i = 13000; i < signal.size(); ++i)
        if (((i - 13000) / kA3Period) % 2 == 1)
            signal[i] = -signal[i];
    const double breakLevel = c.settings.bends ? -1.58 : -0.68;

    auto tracker = makeTracker(c.settings);
    feed(*tracker, Signal(signal.begin(), signal.begin() + 13000));
    ASSERT_EQ(tracker->getState(), TrackerState::PitchSustain);
    for (size_t i = 13000; i < signal.size(); ++i)
    {
        const float kept = probe(*tracker).previousDeviation;
        const auto events = feed(*tracker, Signal{signal[i]});
        const double periodicity =
            std::max(-5.0, std::min(0.0, static_cast<double>(probe(*tracker).bestPeriodicity)));
        if (tracker->getState() != TrackerState::PitchSustain)
        {
            EXPECT_EQ(events, (std::vector<TimedEvent>{kBendCentre, noteOff(57)}));
            const double step = std::fabs(static_cast<double>(probe(*tracker).deviation) - kept);
            if (c.endsByPeriodicity)
            {
                EXPECT_LT(periodicity, breakLevel);
                EXPECT_LE(std::fabs(probe(*tracker).deviation), 0.3f);
                EXPECT_LE(step, 0.63);
            }
            else
            {
                EXPECT_GE(periodicity, breakLevel);
                EXPECT_TRUE(std::fabs(probe(*tracker).deviation) > 1.3f || step > 0.63);
            }
            return;
        }
        ASSERT_GE(periodicity, breakLevel) << "sample " << i << " kept the note below the break level";
    }
    FAIL() << "the note survived";
}

INSTANTIATE_TEST_SUITE_P(Flags, BreakLevelTest,
                         ::testing::Values(BreakCase{"LegatoBreaksAtMinusPointSixEight", withLegato(), true},
                                           BreakCase{"BendsBreakOnlyBelowMinusOnePointFiveEight", withBends(),
                                                     false}),
                         [](const ::testing::TestParamInfo<BreakCase>& info) { return info.param.name; });
} // namespace
