// What process() promises regardless of the music: block handling, event capacity, note pairing,
// read-outs and robustness against extreme input.
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace
{
using namespace trackertest;

// A phrase that goes through every way of starting and ending a note.
Signal phrase()
{
    return concat({saw(200, 13000, 0.3f), silence(3000), saw(150, 9000, 0.1f), saw(150, 9000, 0.3f),
                   glide(220.0, 3.0, 30000, 0.3f), saw(300, 6000, 0.3f, 0.0), noise(3000, 0.2f),
                   sine(25.06, 8000, 0.3f), silence(6000)});
}

std::vector<TimedEvent> feedInBlocks(NoteTracker& tracker, const Signal& signal, int blockSize)
{
    std::vector<TimedEvent> out;
    std::vector<TrackerEvent> slots(static_cast<size_t>(blockSize) * 4);
    for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(blockSize))
    {
        const int n =
            static_cast<int>(std::min<size_t>(static_cast<size_t>(blockSize), signal.size() - start));
        int count = -1;
        tracker.process(signal.data() + start, n, slots.data(), count, static_cast<int>(slots.size()));
        for (int e = 0; e < count; ++e)
            out.push_back({static_cast<int64_t>(start), slots[static_cast<size_t>(e)].status,
                           slots[static_cast<size_t>(e)].data1, slots[static_cast<size_t>(e)].data2});
    }
    return out;
}

TEST(ProcessTest, BlockSizeDoesNotChangeTheEvents)
{
    const Signal signal = phrase();
    const auto reference = run(signal, withSettings(true, true));
    ASSERT_GT(only(reference, kNoteOn).size(), 3u);
    for (int block : {7, 64, 512, 4096})
    {
        auto tracker = makeTracker(withSettings(true, true));
        EXPECT_EQ(feedInBlocks(*tracker, signal, block), reference) << block;
    }
}

TEST(ProcessTest, StoppingAtEachEventKeepsEveryEventAtItsSample)
{
    for (const bool filter : {false, true})
    {
        Settings settings = withSettings(true, false);
        settings.filter = filter;
        const Signal signal = phrase();
        auto perSample = makeTracker(settings);
        auto untilEvent = makeTracker(settings);
        const auto reference = feedSampleBySample(*perSample, signal);
        const auto events = feed(*untilEvent, signal);
        ASSERT_GT(only(reference, kNoteOn).size(), 3u) << filter;
        ASSERT_EQ(events, reference) << filter;
        for (size_t k = 0; k < events.size(); ++k)
            EXPECT_EQ(events[k].sample, reference[k].sample) << filter << " event " << k;
        EXPECT_EQ(untilEvent->levelDb(), perSample->levelDb()) << filter;
        EXPECT_EQ(untilEvent->confidence(), perSample->confidence()) << filter;
    }
}

class NotePairingTest : public ::testing::TestWithParam<Settings>
{
};

TEST_P(NotePairingTest, EveryNoteOnFollowsANoteOffForThePreviousNote)
{
    const auto events = run(phrase(), GetParam());
    ASSERT_GE(only(events, kNoteOn).size(), 3u);
    int lastOn = 0;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const TimedEvent& e = events[i];
        ASSERT_EQ(e.data1 & 0x80, 0);
        ASSERT_EQ(e.data2 & 0x80, 0);
        if (e.status == kNoteOff)
        {
            EXPECT_EQ(e.data1, lastOn) << i;
            EXPECT_EQ(e.data2, 100);
        }
        else if (e.status == kNoteOn)
        {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(events[i - 1].status, kNoteOff) << i;
            EXPECT_EQ(events[i - 1].sample, e.sample) << i;
            EXPECT_GE(e.data2, 1);
            lastOn = e.data1;
        }
        else
        {
            ASSERT_EQ(e.status, kBend) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, NotePairingTest,
                         ::testing::Values(withSettings(false, false), withSettings(true, false),
                                           withSettings(false, true), withSettings(true, true)),
                         [](const ::testing::TestParamInfo<Settings>& info) {
                             return std::string(info.param.bends ? "Bends" : "NoBends") +
                                    (info.param.legato ? "Legato" : "");
                         });

TEST(ProcessTest, NoSamplesWritesNothingAndLeavesTheStateAlone)
{
    // A bent note, a pitch jump and a release: every part of the state shows in the events after.
    const Signal signal = concat({glide(200, 1.0, 5000, 0.3f), saw(150, 5000, 0.3f), silence(3000)});
    const Signal head(signal.begin(), signal.begin() + 5000);
    const Signal tail(signal.begin() + 5000, signal.end());
    auto tracker = makeTracker(withSettings(true, false));
    feed(*tracker, head);
    const NoteTracker::AttackView viewBefore = tracker->attackView();
    const float levelBefore = tracker->levelDb();
    const float confidenceBefore = tracker->confidence();

    for (int n : {0, -1})
    {
        TrackerEvent slot{};
        slot.status = 0x55;
        int count = 99;
        tracker->process(nullptr, n, &slot, count, 1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(slot.status, 0x55);
    }
    EXPECT_EQ(tracker->getState(), TrackerState::PitchSustain);
    EXPECT_EQ(tracker->attackView().samplesSinceOnset, viewBefore.samplesSinceOnset);
    EXPECT_EQ(tracker->attackView().magnitudeSum, viewBefore.magnitudeSum);
    EXPECT_EQ(tracker->levelDb(), levelBefore);
    EXPECT_EQ(tracker->confidence(), confidenceBefore);
    const auto after = feed(*tracker, tail, 5000);
    ASSERT_FALSE(only(after, kBend).empty());
    EXPECT_EQ(after, select(run(signal, withSettings(true, false)),
                            [](const TimedEvent& e) { return e.sample >= 5000; }));
}

struct CapacityCase
{
    int capacity;
    std::vector<TimedEvent> written;
    uint32_t dropped;
};

void PrintTo(const CapacityCase& c, std::ostream* os)
{
    *os << "capacity " << c.capacity;
}

class EventCapacityTest : public ::testing::TestWithParam<CapacityCase>
{
};

TEST_P(EventCapacityTest, WritesUpToCapacityAndCountsTheRest)
{
    const CapacityCase& c = GetParam();
    auto tracker = makeTracker();
    const Signal tone = saw(200, 3000, 0.3f);
    // One block holding the note start: a note-off and a note-on.
    std::vector<TrackerEvent> slots(4);
    for (TrackerEvent& s : slots)
        s = TrackerEvent{-1, 0x11, 0x22, 0x33, 0x44};
    int count = -1;
    tracker->process(tone.data(), static_cast<int>(tone.size()), slots.data(), count, c.capacity);
    ASSERT_EQ(count, static_cast<int>(c.written.size()));
    for (int i = 0; i < count; ++i)
    {
        const TrackerEvent& s = slots[static_cast<size_t>(i)];
        EXPECT_EQ(s.length, 3);
        EXPECT_EQ((TimedEvent{0, s.status, s.data1, s.data2}), c.written[static_cast<size_t>(i)]);
        EXPECT_EQ(s.spare, 0x44); // never written
    }
    for (size_t i = static_cast<size_t>(count); i < slots.size(); ++i)
        EXPECT_EQ(slots[i].status, 0x11) << "slot " << i << " beyond the capacity was written";
    EXPECT_EQ(tracker->droppedEvents(), c.dropped);
    // The tracker's own decisions do not depend on whether the events fitted: the note it ends is
    // the one it started.
    EXPECT_EQ(tracker->getState(), TrackerState::LevelSustain);
    TrackerEvent end[4];
    int ended = 0;
    const Signal quiet = silence(3000);
    tracker->process(quiet.data(), static_cast<int>(quiet.size()), end, ended, 4);
    ASSERT_EQ(ended, 1);
    EXPECT_EQ((TimedEvent{0, end[0].status, end[0].data1, end[0].data2}), noteOff(57));
}

INSTANTIATE_TEST_SUITE_P(Capacities, EventCapacityTest,
                         ::testing::Values(CapacityCase{-3, {}, 2}, CapacityCase{0, {}, 2},
                                           CapacityCase{1, {noteOff(0)}, 1},
                                           CapacityCase{2, {noteOff(0), noteOn(57, 127)}, 0},
                                           CapacityCase{4, {noteOff(0), noteOn(57, 127)}, 0}));

TEST(EventCapacityTest, DroppedEventsAccumulateOverBlocks)
{
    auto tracker = makeTracker();
    const Signal signal = phrase();
    std::vector<TrackerEvent> slots(1);
    uint32_t expectedDrops = 0;
    std::vector<TrackerEvent> roomy(4 * 256);
    auto reference = makeTracker();
    for (size_t start = 0; start < signal.size(); start += 256)
    {
        const int n = static_cast<int>(std::min<size_t>(256, signal.size() - start));
        int count = 0;
        int all = 0;
        tracker->process(signal.data() + start, n, slots.data(), count, 0);
        reference->process(signal.data() + start, n, roomy.data(), all, static_cast<int>(roomy.size()));
        EXPECT_EQ(count, 0);
        expectedDrops += static_cast<uint32_t>(all);
    }
    EXPECT_GT(expectedDrops, 4u);
    EXPECT_EQ(tracker->droppedEvents(), expectedDrops);
}

struct ExtremeCase
{
    std::string name;
    Signal signal;
};

void PrintTo(const ExtremeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtremeInputTest : public ::testing::TestWithParam<ExtremeCase>
{
};

TEST_P(ExtremeInputTest, StaysWellFormed)
{
    for (const Settings& s :
         {withSettings(false, false), withSettings(true, false), withSettings(false, true)})
    {
        auto tracker = makeTracker(s);
        const auto events = feedInBlocks(*tracker, GetParam().signal, 256);
        for (const TimedEvent& e : events)
        {
            ASSERT_TRUE(e.status == kNoteOn || e.status == kNoteOff || e.status == kBend);
            ASSERT_LT(e.data1, 128);
            ASSERT_LT(e.data2, 128);
            if (e.status == kNoteOn)
            {
                EXPECT_GE(e.data1, 38);
                EXPECT_LE(e.data1, 93);
                EXPECT_GE(e.data2, 1);
            }
        }
        EXPECT_FALSE(std::isnan(tracker->levelDb()));
        EXPECT_FALSE(std::isnan(tracker->confidence()));
    }
}

Signal alternating(int length, float amplitude)
{
    Signal s(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        s[static_cast<size_t>(i)] = (i & 1) ? -amplitude : amplitude;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ExtremeInputTest,
    ::testing::Values(ExtremeCase{"HugeSquare", square(200, 20000, 1e30f)},
                      ExtremeCase{"HugeNegativeDc", Signal(20000, -1e30f)},
                      ExtremeCase{"LargestFloats", alternating(20000, std::numeric_limits<float>::max())},
                      ExtremeCase{"FullScaleDc", Signal(20000, 1.0f)},
                      ExtremeCase{"FullScaleSquare", square(200, 20000, 1.0f)},
                      ExtremeCase{"FullScaleNyquist", alternating(20000, 1.0f)},
                      ExtremeCase{"Denormals", alternating(20000, 1e-40f)},
                      ExtremeCase{"ToneThenHugeThenTone",
                                  concat({saw(200, 5000, 0.3f), Signal(100, 1e30f), saw(200, 20000, 0.3f)})},
                      ExtremeCase{"NaNInTone", concat({saw(200, 5000, 0.3f),
                                                       Signal(3, std::numeric_limits<float>::quiet_NaN()),
                                                       saw(200, 20000, 0.3f)})},
                      ExtremeCase{"Infinities", alternating(5000, std::numeric_limits<float>::infinity())}),
    [](const ::testing::TestParamInfo<ExtremeCase>& info) { return info.param.name; });

// Once a faulty input has passed, the next played note is tracked again.
TEST(ExtremeInputRecovery, NotesStartAgainAfterNonFiniteSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {nan, inf, -inf})
    {
        SCOPED_TRACE(bad);
        // Lag 200 at 44.1 kHz is candidate 22, note 57.
        const auto events =
            run(concat({saw(200, 5000, 0.3f), Signal(3, bad), silence(30000), saw(200, 5000, 0.3f)}));
        const auto notes = noteOnNumbers(events);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0], 57);
        EXPECT_EQ(notes[1], 57);
    }
}

TEST(ReadoutTest, LevelIsTheMeanMagnitudeSinceOnsetInDecibelsReGain)
{
    auto tracker = makeTracker();
    feed(*tracker, silence(10));
    EXPECT_EQ(tracker->levelDb(), -60.0f);
    const float amplitude = 0.023f; // -20 dB re 0.23
    const Signal tone = square(200, 1000, amplitude);
    feed(*tracker, Signal(tone.begin(), tone.begin() + 2));
    // samplesSinceOnset is 1: too early to measure.
    EXPECT_EQ(tracker->levelDb(), -60.0f);
    feed(*tracker, Signal(tone.begin() + 2, tone.end()));
    // n + 1 magnitudes over n samples reads about 0.009 dB high after 999 samples.
    EXPECT_NEAR(tracker->levelDb(), -20.0f + 0.0087f, 0.002f);
    NoteTracker::Settings louder = tracker->settings();
    louder.gain = 0.023f;
    tracker->apply(louder);
    EXPECT_NEAR(tracker->levelDb(), 0.0087f, 0.002f);
}

TEST(ReadoutTest, LevelNeedsMoreThanAHundredthOfSummedMagnitude)
{
    auto tracker = makeTracker();
    feed(*tracker, Signal(5, 0.0019f)); // sum 0.0095 over 4 samples since the onset
    EXPECT_EQ(tracker->levelDb(), -60.0f);
    feed(*tracker, Signal(1, 0.0019f));
    EXPECT_GT(tracker->levelDb(), -60.0f);
}

TEST(ReadoutTest, ConfidenceIsHighForATonePeriodLowForNoiseAndAbsentForSilence)
{
    auto silent = makeTracker();
    feed(*silent, silence(2000));
    EXPECT_EQ(silent->confidence(), -std::numeric_limits<float>::infinity());

    auto tone = makeTracker();
    feed(*tone, sine(200, 1000, 0.3f));
    const float toneConfidence = tone->confidence();
    EXPECT_GT(toneConfidence, 0.8f);
    EXPECT_LE(toneConfidence, 1.0f);

    auto hiss = makeTracker();
    feed(*hiss, noise(1000, 0.3f));
    EXPECT_LT(hiss->confidence(), 0.5f);
}

TEST(CounterTest, SampleCountersSaturateInsteadOfWrapping)
{
    constexpr int32_t top = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(NoteTracker::saturatingIncrement(top - 2), top - 1);
    EXPECT_EQ(NoteTracker::saturatingIncrement(top - 1), top);
    EXPECT_EQ(NoteTracker::saturatingIncrement(top), top);
    EXPECT_EQ(NoteTracker::saturatingIncrement(-1), 0);
    // The count since the onset restarts at each onset.
    auto tracker = makeTracker();
    feed(*tracker, silence(5));
    feed(*tracker, Signal{0.5f});
    EXPECT_EQ(tracker->attackView().samplesSinceOnset, 0);
}

TEST(SettingsTest, FilterKeepsOneAttackThroughASwellButRestartsOnAJump)
{
    // A tone swelling over 30 ms: every rise by half restarts the unfiltered attack, the filtered one
    // keeps analysing and starts the note no later, once.
    Signal swell = saw(200.45, 20000, 0.3f);
    for (size_t i = 0; i < 1323; ++i)
        swell[i] *= static_cast<float>(0.02 + 0.98 * static_cast<double>(i) / 1323.0);
    Settings filtered;
    filtered.filter = true;
    const auto on = noteOnNumbers(run(swell, filtered));
    const auto off = noteOnNumbers(run(swell));
    ASSERT_EQ(on, std::vector<int>{57});
    ASSERT_FALSE(off.empty());
    EXPECT_LE(only(run(swell, filtered), kNoteOn).front().sample, only(run(swell), kNoteOn).front().sample);

    // A jump far above the attack's mean level is a new attack even with the filter.
    auto tracker = makeTracker(filtered);
    feed(*tracker, concat({silence(10), saw(200.45, 300, 0.01f)}));
    ASSERT_EQ(tracker->getState(), TrackerState::Attack);
    feed(*tracker, Signal{-0.01f, 0.5f});
    EXPECT_EQ(tracker->attackView().samplesSinceOnset, 0);
    EXPECT_TRUE(tracker->settings().filter);
}
TEST(SettingsTest, FilterStartsTheNextNoteWhereThePeriodChanges)
{
    // A new pitch at the same level: the unfiltered level sustain goes on with the old note, the
    // filter hears that the old period no longer explains the signal and starts the new note
    // within an attack's length. Where the sound stops, the filter ends the note too, no later than
    // the release does without it.
    const Signal signal = concat({saw(200.45, 8000, 0.3f), saw(150.0, 8000, 0.3f), silence(4000)});
    Settings filtered;
    filtered.filter = true;
    const auto on = run(signal, filtered);
    const auto off = run(signal);
    EXPECT_EQ(noteOnNumbers(off), std::vector<int>{57});
    ASSERT_EQ(noteOnNumbers(on), (std::vector<int>{57, 62}));
    EXPECT_LT(only(on, kNoteOn).back().sample, 8000 + 1764);
    ASSERT_FALSE(only(on, kNoteOff).empty());
    EXPECT_GE(only(on, kNoteOff).back().sample, 16000);
    EXPECT_LE(only(on, kNoteOff).back().sample, only(off, kNoteOff).back().sample);
}
TEST(SettingsTest, FilterStartsALeapAboveTheOctaveWithoutWaitingInTheStandardRange)
{
    // From A3 to B4 at the same level. Without the filter the level sustain keeps A3; with it the
    // new note starts within an attack's length, except in the bass range, where a leap of more
    // than an octave waits out the guard against the old note's harmonics.
    const Signal signal = concat({saw(200.45, 8000, 0.3f), saw(89.29, 8000, 0.3f), silence(4000)});
    struct Row
    {
        bool filter, bass;
        std::vector<int> notes;
        int64_t earliest, latest; // of the last note-on
    };
    for (const Row& row : {Row{false, false, {57}, 0, 8000}, Row{true, false, {57, 71}, 8000, 8000 + 1764},
                           Row{true, true, {57, 71}, 8000 + 3528, 16000}})
    {
        Settings settings;
        settings.filter = row.filter;
        settings.bass = row.bass;
        const auto events = run(signal, settings);
        ASSERT_EQ(noteOnNumbers(events), row.notes) << row.filter << row.bass;
        EXPECT_GE(only(events, kNoteOn).back().sample, row.earliest) << row.filter << row.bass;
        EXPECT_LT(only(events, kNoteOn).back().sample, row.latest) << row.filter << row.bass;
    }
}
TEST(SettingsTest, FilterHoldsForTheNoteWhoseAttackBeganWithIt)
{
    // A new pitch at the same level, which only the filter's watch hears (see above).
    const Signal signal = concat({saw(200.45, 8000, 0.3f), saw(150.0, 8000, 0.3f), silence(4000)});
    Settings filtered;
    filtered.filter = true;
    const Signal head(signal.begin(), signal.begin() + 300);
    const Signal tail(signal.begin() + 300, signal.end());

    // Switched on 300 samples into an attack that began without it: the note goes on unfiltered.
    auto late = makeTracker();
    auto events = feed(*late, head);
    ASSERT_EQ(late->getState(), TrackerState::Attack);
    late->apply(filtered);
    const auto rest = feed(*late, tail, 300);
    events.insert(events.end(), rest.begin(), rest.end());
    EXPECT_EQ(events, run(signal));

    // Switched off during the sustain of a filtered note: that note still ends as the filter ends
    // it, where its period stops explaining the signal; the next attack begins without the filter.
    auto early = makeTracker(filtered);
    feed(*early, Signal(signal.begin(), signal.begin() + 4000));
    early->apply(Settings{});
    const auto after = feed(*early, Signal(signal.begin() + 4000, signal.end()), 4000);
    const auto reference =
        select(run(signal, filtered), [](const TimedEvent& e) { return e.sample >= 4000; });
    ASSERT_FALSE(after.empty());
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(after.front(), reference.front());
    EXPECT_EQ(after.front().sample, reference.front().sample);
    EXPECT_EQ(noteOnNumbers(after), std::vector<int>{62});
}
} // namespace
