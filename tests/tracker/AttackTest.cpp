// Note starts: which signals start which notes, with which velocity, and when.
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace
{
using namespace trackertest;

constexpr int kSecond = kRate;

struct StartCase
{
    std::string name;
    Signal signal;
    std::vector<int> notes; // note numbers of the note-ons, in order
    TrackerState finalState;
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoteStartTest : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(NoteStartTest, StartsExpectedNotes)
{
    const StartCase& c = GetParam();
    auto tracker = makeTracker();
    const auto events = feed(*tracker, c.signal);
    EXPECT_EQ(noteOnNumbers(events), c.notes);
    EXPECT_EQ(tracker->getState(), c.finalState);
    if (c.notes.empty())
    {
        EXPECT_TRUE(events.empty());
    }
    else
    {
        // The very first note-on is preceded by a note-off for the starting note number 0.
        EXPECT_EQ(std::vector<TimedEvent>(events.begin(), events.begin() + 2),
                  (std::vector<TimedEvent>{noteOff(0), noteOn(c.notes[0], 127)}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, NoteStartTest,
    ::testing::Values(
        StartCase{"Silence", silence(kSecond), {}, TrackerState::Idle},
        // Never above the reset detector's 0.001, so no attack ever begins.
        StartCase{"HissBelowOnsetLevel", noise(kSecond, 0.001f), {}, TrackerState::Idle},
        StartCase{"SawA3", saw(kRate / 220.0, kSecond, 0.3f), {57}, TrackerState::LevelSustain},
        StartCase{"SineA4", sine(kRate / 440.0, kSecond, 0.3f), {69}, TrackerState::LevelSustain},
        StartCase{"FullScaleSquare", square(200, kSecond, 1.0f), {57}, TrackerState::LevelSustain},
        StartCase{"LowestStartableNote38", saw(600, kSecond, 0.3f), {38}, TrackerState::LevelSustain},
        StartCase{"HighestStartableNote93",
                  sine(kRate / noteFrequency(93), kSecond, 0.3f),
                  {93},
                  TrackerState::LevelSustain},
        // Below the startable range: attack after attack, never a note.
        StartCase{"Note37", saw(kRate / noteFrequency(37), kSecond, 0.3f), {}, TrackerState::Attack},
        StartCase{"ThirtyHz", saw(kRate / 30.0, kSecond, 0.3f), {}, TrackerState::Attack},
        StartCase{"DirectCurrent", Signal(kSecond, 0.5f), {}, TrackerState::Attack},
        // Loud enough to start attacks, too quiet (about -33 dB) to start a note.
        StartCase{"QuietNoise", noise(kSecond, 0.01f), {}, TrackerState::Attack}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST(NoteRangeTest, NoteOnsStayWithinThirtyEightToNinetyThree)
{
    // Tones above the range may start a sub-harmonic inside it; tones below start nothing.
    for (double hz : {30.0, 50.0, 61.7, 69.3, 1900.0, 2500.0, 3000.0, 4186.0, 6000.0})
    {
        SCOPED_TRACE(hz);
        const auto notes = noteOnNumbers(run(saw(kRate / hz, kSecond, 0.3f)));
        for (int n : notes)
        {
            EXPECT_GE(n, 38);
            EXPECT_LE(n, 93);
        }
        if (hz < noteFrequency(38) - 1.0)
        {
            EXPECT_TRUE(notes.empty());
        }
    }
}

struct VelocityCase
{
    float levelDb; // of a square wave, relative to gain
    float gain;
    int velocity; // 0: no note
};

void PrintTo(const VelocityCase& c, std::ostream* os)
{
    *os << c.levelDb << " dB re " << c.gain;
}

class VelocityTest : public ::testing::TestWithParam<VelocityCase>
{
};

TEST_P(VelocityTest, MapsLevelAboveThresholdOntoVelocity)
{
    // Every sample of a square wave has the same magnitude, so its mean level is exact.
    const VelocityCase& c = GetParam();
    const float amplitude = static_cast<float>(c.gain * std::pow(10.0, c.levelDb / 20.0));
    Settings settings;
    settings.gain = c.gain;
    const auto ons = only(run(square(200, 4000, amplitude), settings), kNoteOn);
    if (c.velocity == 0)
    {
        EXPECT_TRUE(ons.empty());
    }
    else
    {
        // Peaks below the 0.01 release level end the note after one level window and the
        // continuing tone starts it again, so only the first note-on is looked at.
        ASSERT_FALSE(ons.empty());
        EXPECT_EQ(ons[0].data1, 57);
        EXPECT_EQ(ons[0].data2, c.velocity);
    }
}

// The threshold is -30.2 dB and full velocity comes 25 dB above it. The mean since the onset
// counts the onset sample's magnitude once more than it counts samples, so the rows keep a few
// hundredths of a dB away from the two edges.
INSTANTIATE_TEST_SUITE_P(AroundThreshold, VelocityTest,
                         ::testing::Values(VelocityCase{-40.0f, 0.23f, 0}, VelocityCase{-30.25f, 0.23f, 0},
                                           VelocityCase{-30.15f, 0.23f, 1}, VelocityCase{-29.0f, 0.23f, 1},
                                           VelocityCase{-17.7f, 0.23f, 63}, VelocityCase{-5.25f, 0.23f, 126},
                                           VelocityCase{-5.15f, 0.23f, 127}, VelocityCase{0.0f, 0.23f, 127},
                                           VelocityCase{12.0f, 0.23f, 127}, VelocityCase{-30.25f, 0.05f, 0},
                                           VelocityCase{-17.7f, 0.05f, 63}, VelocityCase{-17.7f, 1.0f, 63}));

int64_t firstNoteOnSample(const Signal& signal, int32_t triggerDelay)
{
    Settings settings;
    settings.triggerDelaySamples = triggerDelay;
    const auto ons = only(run(signal, settings), kNoteOn);
    return ons.empty() ? -1 : ons.front().sample;
}

TEST(TriggerDelayTest, HoldsBackOnlyTheWeakerRule)
{
    // A sawtooth an octave above A3 satisfies the summed-correlation rule before it shows three
    // strong sub-harmonic peaks.
    const Signal tone = saw(100, 4000, 0.3f);
    const int64_t weakReady = firstNoteOnSample(tone, 0);
    const int64_t strongReady = firstNoteOnSample(tone, std::numeric_limits<int32_t>::max());
    ASSERT_GT(weakReady, 0);
    ASSERT_GT(strongReady, weakReady);
    ASSERT_LT(strongReady, 1764);

    for (int32_t delay : {50, 300, 352, 383, 384, 1000})
    {
        SCOPED_TRACE(delay);
        // The onset is sample 0, so the weak rule may fire once samplesSinceOnset > delay.
        const int64_t expected = std::min<int64_t>(std::max<int64_t>(weakReady, delay + 1), strongReady);
        EXPECT_EQ(firstNoteOnSample(tone, delay), expected);
    }
}

struct GuardCase
{
    std::string name;
    double secondPeriod; // the first note is A3, period 200 (candidate 22)
    bool guarded;
};

void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}

class OctaveGuardTest : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P(OctaveGuardTest, BlocksJumpsOfThirteenOrMoreCandidatesRightAfterANoteEnds)
{
    const GuardCase& c = GetParam();
    // The first note is released by level during the silence; the second tone follows at once.
    const Signal signal = concat({saw(200, 13000, 0.3f), silence(1400), saw(c.secondPeriod, 8000, 0.3f)});
    auto tracker = makeTracker();
    const auto events = feed(*tracker, signal);
    const auto offs = only(events, kNoteOff);
    const auto ons = only(events, kNoteOn);
    ASSERT_EQ(ons.size(), 2u);
    ASSERT_GE(offs.size(), 2u);
    const int64_t release = offs[1].sample;
    ASSERT_GE(release, 13000);
    ASSERT_LT(ons[1].sample - release, 3528 + 1764);
    const int32_t guard = NoteTracker::timingFor(kRate).octaveGuard;
    if (c.guarded)
        EXPECT_EQ(ons[1].sample - release, guard);
    else
        EXPECT_LT(ons[1].sample - release, guard);
}

INSTANTIATE_TEST_SUITE_P(Jumps, OctaveGuardTest,
                         ::testing::Values(GuardCase{"OctaveUp", 100.0, false},
                                           GuardCase{"MinorNinthUp", 94.4, true},
                                           GuardCase{"TwoOctavesUp", 50.0, true},
                                           GuardCase{"FifthDown", 300.0, false}),
                         [](const ::testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

TEST(OctaveGuardTest, DoesNotApplyLongAfterTheNoteEnded)
{
    const Signal signal = concat({saw(200, 13000, 0.3f), silence(5000), saw(50, 8000, 0.3f)});
    const auto ons = only(run(signal), kNoteOn);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[1].data1, 81);
    EXPECT_LT(ons[1].sample - 18000, 1764);
}

TEST(AttackTest, OnsetRestartsTheAttackAndResetsItsMeasurements)
{
    auto tracker = makeTracker();
    feed(*tracker, silence(100));
    const Signal tone = saw(200, 3, 0.3f);
    feed(*tracker, Signal{tone[0]});
    EXPECT_EQ(tracker->getState(), TrackerState::Attack);
    EXPECT_EQ(tracker->attackView().samplesSinceOnset, 0);
    EXPECT_EQ(tracker->attackView().magnitudeSum, std::fabs(tone[0]));
    EXPECT_FALSE(tracker->attackView().noteStarted);

    feed(*tracker, Signal{tone[1]});
    EXPECT_EQ(tracker->attackView().samplesSinceOnset, 1);
    EXPECT_EQ(tracker->attackView().magnitudeSum, std::fabs(tone[0]) + std::fabs(tone[1]));

    // A louder stroke within the attack of another pitch: the analysis starts afresh at its onset,
    // and nothing of the first pitch's periods or level carries over into the note.
    auto restarted = makeTracker();
    const auto events = feed(*restarted, concat({saw(300, 500, 0.05f), saw(200, 3000, 0.6f)}));
    EXPECT_EQ(noteOnNumbers(events), std::vector<int>{57});
    const int32_t onset = 3500 - 1 - restarted->attackView().samplesSinceOnset;
    EXPECT_GE(onset, 500);
    EXPECT_LT(onset, 500 + 200);
    EXPECT_EQ(only(events, kNoteOn).front().data2, only(run(saw(200, 3000, 0.6f)), kNoteOn).front().data2);
}

TEST(AttackTest, AttackWithoutNoteEndsInIdleAfterItsLengthAndTheNextSampleRestartsIt)
{
    // A constant-amplitude sine that starts at its peak: one onset, no re-onset.
    auto tracker = makeTracker();
    const Signal low = sine(kRate / 30.0, 4000, 0.3f);
    const int attackLength = NoteTracker::timingFor(kRate).attackLength;
    for (int i = 0; i < attackLength + 3; ++i)
    {
        feed(*tracker, Signal{low[static_cast<size_t>(i)]});
        // Onset at sample 0; the decision falls when samplesSinceOnset exceeds the attack length.
        const TrackerState expected = i == attackLength + 1 ? TrackerState::Idle : TrackerState::Attack;
        ASSERT_EQ(tracker->getState(), expected) << i;
    }
}

TEST(AttackTest, SecondCandidateInTheSameAttackReplacesTheFirstWithItsVelocity)
{
    // A period of 196 samples lies between two candidates: the attack first settles on the upper
    // one, then on the one below.
    const auto events = run(sine(196, 3000, 0.3f));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events, (std::vector<TimedEvent>{noteOff(0), noteOn(58, 127), noteOff(58), noteOn(57, 127)}));
    EXPECT_EQ(events[2].sample, events[3].sample);
    EXPECT_GT(events[2].sample, events[1].sample);
}

TEST(AttackTest, ReonsetKeepsAnEarlierNoteSoundingUntilTheNextNoteOn)
{
    // A note starts, then a much louder low tone restarts the attack and never starts a note.
    const Signal signal = concat({saw(200, 500, 0.1f), saw(kRate / 30.0, 20000, 0.9f, 0.9)});
    auto tracker = makeTracker();
    const auto events = feed(*tracker, signal);
    EXPECT_EQ(events, (std::vector<TimedEvent>{noteOff(0), noteOn(57, 95)}));
    EXPECT_NE(tracker->getState(), TrackerState::LevelSustain);

    // The next accepted note names the still-sounding one in its note-off.
    const auto later = feed(*tracker, concat({silence(2000), saw(100, 4000, 0.3f)}));
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later, (std::vector<TimedEvent>{noteOff(57), noteOn(69, 127)}));
}
} // namespace

namespace
{
using namespace trackertest;

// Bass on extends the notes that can start down to E1 and stretches the attack only as far as the
// lowest note's periods demand; bass off leaves the low end as it is.
TEST(BassRangeTest, LowNotesStartOnlyWithBass)
{
    struct Case
    {
        int note;
        bool bass;
        bool expectNote;
    };
    const Case cases[] = {{28, true, true},   {31, true, true},   {36, true, true}, {45, true, true},
                          {28, false, false}, {36, false, false}, {45, false, true}};
    for (const Case& c : cases)
    {
        Settings s;
        s.filter = true;
        s.bass = c.bass;
        const Signal tone = concat({saw(kRate / noteFrequency(c.note), kRate / 2, 0.3f), silence(kRate / 4)});
        auto tracker = makeTracker(s);
        const auto events = feed(*tracker, tone);
        const auto notes = noteOnNumbers(events);
        if (c.expectNote)
        {
            ASSERT_EQ(notes, std::vector<int>{c.note}) << "note " << c.note << " bass " << c.bass;
            // Within two and a half periods of the semitone below, and at most 60 ms.
            const double limit = std::min(0.06 * kRate, 2.5 * kRate / noteFrequency(c.note - 1));
            EXPECT_LE(only(events, kNoteOn).front().sample, std::max(limit, 0.04 * kRate)) << c.note;
        }
        else
        {
            EXPECT_TRUE(notes.empty() || notes.front() >= 38) << "note " << c.note;
        }
    }
    // The attack is stretched only in the bass range.
    Settings bass;
    bass.bass = true;
    const NoteTracker::Timing timing = NoteTracker::timingFor(kRate);
    EXPECT_EQ(timing.ranges[0].attackLength, timing.attackLength);
    EXPECT_GT(timing.ranges[1].attackLength, timing.attackLength);
    EXPECT_LE(timing.ranges[1].attackLength, static_cast<int32_t>(0.06 * kRate));
    // The bass range's attack ends later: an attack without a note goes idle after its own length.
    auto tracker = makeTracker(bass);
    feed(*tracker, sine(kRate / 30.0, timing.ranges[1].attackLength + 1, 0.3f));
    EXPECT_EQ(tracker->getState(), TrackerState::Attack);
    feed(*tracker, Signal{0.0f});
    EXPECT_EQ(tracker->getState(), TrackerState::Idle);
}
} // namespace
