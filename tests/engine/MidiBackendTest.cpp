/*
 * Tests for MIDI_Backend, which turns tracker events into MIDI messages in the audio block's
 * buffer and can also pass them on to an external destination. The Conversion helper owns a
 * backend with no ports, runs one block through processEvents with its current settings, waits
 * until sending finishes and collects the block's messages. Later tests cover the atomics the
 * backend exposes (lastVelocity, lastNote, flushRequested), how destinations are swapped and
 * closed, and swapping a destination while another thread sends.
 */
#include "midi/MIDI_Backend.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
TrackerEvent ev(juce::uint8 status, juce::uint8 d1, juce::uint8 d2)
{
    return TrackerEvent{3, status, d1, d2, 0};
}

TrackerEvent noteOn(int note, int velocity)
{
    return ev(0x90, juce::uint8(note), juce::uint8(velocity));
}

TrackerEvent noteOff(int note)
{
    return ev(0x80, juce::uint8(note), 100);
}

TrackerEvent bend(int value)
{
    // Splits a 14-bit bend value into the low 7 bits and the high 7 bits; for example 9000 gives
    // 40 and 70, the bytes the offsets test expects.
    return ev(0xE0, juce::uint8(value & 127), juce::uint8(value >> 7));
}

// Records what reaches the external port.
struct RecordingDestination : MIDI_Backend::Destination
{
    // Holds only a reference to the log, so each test declares its log before the backend that
    // owns this destination, and the log outlives it.
    explicit RecordingDestination(std::vector<juce::MidiMessage>& log) : log(log) {}
    void send(const juce::MidiMessage& message) override { log.push_back(message); }
    std::vector<juce::MidiMessage>& log;
};

struct Conversion
{
    MIDI_Backend backend{MIDI_Backend::Ports::none};
    juce::MidiBuffer midi;
    int key = 1, mode = 1, channel = 1, velocityLimit = 127, transposition = 0;
    float bendRange = 2.0f;

    // Offsets are passed as nullptr, so every message must land at sample 0; the loop checks this
    // for each one.
    std::vector<juce::MidiMessage> run(std::vector<TrackerEvent> events)
    {
        midi.clear();
        backend.processEvents(events.data(), nullptr, int(events.size()), midi,
                              {key, mode, {}, channel, velocityLimit, transposition, bendRange});
        // Waits so that any external sends from this block have finished before the caller
        // inspects the external log.
        backend.waitUntilSent();
        std::vector<juce::MidiMessage> out;
        for (const auto m : midi)
        {
            EXPECT_EQ(m.samplePosition, 0);
            out.push_back(m.getMessage());
        }
        return out;
    }
};

std::vector<juce::uint8> bytes(const juce::MidiMessage& m)
{
    return {m.getRawData(), m.getRawData() + m.getRawDataSize()};
}
} // namespace

TEST(MidiConversion, ANoteThatStartsAndEndsInOneBlockNeverSounds)
{
    Conversion c;
    // This note-on is still held when the next block starts; lastVelocity reports its velocity.
    c.run({noteOn(50, 70)});
    EXPECT_EQ(c.backend.lastVelocity.load(), 70);

    // The first note-off releases note 50, the note-on turned into a note-off
    // releases nothing more.
    const auto out = c.run({noteOn(60, 90), noteOff(60)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(bytes(out[0]), (std::vector<juce::uint8>{0x80, 50, 0}));
    EXPECT_EQ(c.backend.lastVelocity.load(), 0);
    EXPECT_EQ(c.backend.lastNote.load(), 50);
}

// Given each event's sample, each message goes there (a note-off's releases too), and only a note
// that ends at the sample it starts is dropped.
TEST(MidiConversion, OffsetsPlaceEachMessageAtItsEventsSample)
{
    MIDI_Backend backend{MIDI_Backend::Ports::none};
    std::vector<TrackerEvent> events{noteOn(50, 70), noteOff(50),    noteOn(52, 80), bend(9000),
                                     noteOff(52),    noteOn(55, 90), noteOff(55)};
    const std::vector<int> offsets{3, 40, 40, 41, 97, 97, 97};
    juce::MidiBuffer midi;
    // Empty settings are passed, so only the timing is under test here. The note-off at 40
    // releases note 50 before the note-on at 40. Note 55 starts and ends at 97, so it is dropped.
    backend.processEvents(events.data(), offsets.data(), int(events.size()), midi, {});
    using Bytes = std::vector<juce::uint8>;
    std::vector<std::pair<int, Bytes>> out;
    for (const auto m : midi)
        out.push_back({m.samplePosition, bytes(m.getMessage())});
    const std::vector<std::pair<int, Bytes>> expected{{3, Bytes{0x90, 50, 70}},
                                                      {40, Bytes{0x80, 50, 0}},
                                                      {40, Bytes{0x90, 52, 80}},
                                                      {41, Bytes{0xE0, 40, 70}},
                                                      {97, Bytes{0x80, 52, 0}}};
    EXPECT_EQ(out, expected);
}

TEST(MidiConversion, VelocityLimitAndTransposition)
{
    struct Case
    {
        int note, velocity, limit, transposition;
        int expectedNote, expectedVelocity;
    } cases[] = {
        {60, 100, 80, 0, 60, 80},  {60, 100, 127, 0, 60, 100}, {60, 100, 0, 0, 60, 0},
        {100, 64, 127, 36, 8, 64}, {5, 64, 127, -12, 121, 64}, {60, 1, 127, -36, 24, 1},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "note " << k.note << " limit " << k.limit << " transposition " << k.transposition);
        Conversion c;
        c.velocityLimit = k.limit;
        c.transposition = k.transposition;
        const auto out = c.run({noteOn(k.note, k.velocity)});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(bytes(out[0]), (std::vector<juce::uint8>{0x90, juce::uint8(k.expectedNote),
                                                           juce::uint8(k.expectedVelocity)}));
    }
}

TEST(MidiConversion, PitchBendsAreRescaledToTheReceiversRange)
{
    struct Case
    {
        int value;
        float range;
        int expected;
    } cases[] = {
        {16383, 2.0f, 16383}, {16383, 12.0f, 8192 + 1365},
        {16383, 1.0f, 16383}, {16383, 0.0f, 8192},
        {0, 2.0f, 0},         {0, 1.0f, 0},
        {8192, 24.0f, 8192},  {4096, 4.0f, 8192 - 2048},
        {12288, -3.0f, 8192},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "value " << k.value << " range " << k.range);
        Conversion c;
        c.bendRange = k.range;
        const auto out = c.run({bend(k.value)});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(out[0].isPitchWheel());
        EXPECT_EQ(out[0].getPitchWheelValue(), k.expected);
        EXPECT_EQ(out[0].getChannel(), 1);
    }
}

TEST(MidiConversion, EveryTrackerNoteOffReleasesEveryHeldNote)
{
    Conversion c;
    // Notes 60 and 62 are held across separate blocks. The single note-off then releases both, in
    // the order they were held.
    c.run({noteOn(60, 90)});
    c.run({noteOn(62, 80)});
    const auto out = c.run({noteOff(62)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(bytes(out[0]), (std::vector<juce::uint8>{0x80, 60, 0}));
    EXPECT_EQ(bytes(out[1]), (std::vector<juce::uint8>{0x80, 62, 0}));
    EXPECT_TRUE(c.run({noteOff(62)}).empty()); // nothing held any more
}

TEST(MidiConversion, FlushRequestReleasesHeldNotesAtTheNextBlock)
{
    Conversion c;
    c.run({noteOn(64, 90)});
    // The flag is consumed by the next block even when that block has no events, and it clears the
    // held notes. That is why the following empty block sends nothing.
    c.backend.flushRequested = true;
    const auto out = c.run({});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(bytes(out[0]), (std::vector<juce::uint8>{0x80, 64, 0}));
    EXPECT_FALSE(c.backend.flushRequested.load());
    EXPECT_EQ(c.backend.lastVelocity.load(), 0);
    EXPECT_TRUE(c.run({}).empty());
}

TEST(MidiConversion, ExternalPortGetsTheChosenChannelWhileTheBlockKeepsChannelOne)
{
    struct Case
    {
        int channel;
        int expectedNibble;
    } cases[] = {{5, 4}, {1, 0}, {16, 15}, {0, 0}, {17, 15}, {100, 15}, {-3, 0}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "channel " << k.channel);
        std::vector<juce::MidiMessage> external;
        Conversion c;
        c.backend.setExternalDestination(std::make_unique<RecordingDestination>(external));
        c.channel = k.channel;
        const auto out = c.run({noteOn(60, 90), bend(8192)});
        ASSERT_EQ(out.size(), 2u);
        // Messages in the block buffer stay on channel 1 whatever the chosen channel is.
        EXPECT_EQ(out[0].getRawData()[0], 0x90);
        EXPECT_EQ(out[1].getRawData()[0], 0xE0);
        ASSERT_EQ(external.size(), 2u);
        EXPECT_EQ(external[0].getRawData()[0], 0x90 | k.expectedNibble);
        EXPECT_EQ(external[1].getRawData()[0], 0xE0 | k.expectedNibble);
    }
}

TEST(MidiConversion, SystemMessagesKeepTheirStatusOnTheExternalPort)
{
    std::vector<juce::MidiMessage> external;
    MIDI_Backend backend(MIDI_Backend::Ports::none);
    backend.setExternalDestination(std::make_unique<RecordingDestination>(external));
    // Channel 5 would rewrite a channel message. The clock's 0xF8 status has no channel nibble and
    // must reach the destination unchanged.
    backend.channel = 5;
    juce::MidiBuffer midi;
    backend.setBlockBuffer(&midi);
    auto clock = juce::MidiMessage::midiClock();
    backend.sendMessage(clock);
    backend.waitUntilSent();
    ASSERT_EQ(external.size(), 1u);
    EXPECT_EQ(external[0].getRawData()[0], 0xF8);
}

TEST(MidiConversion, ClosingThePortStopsExternalDelivery)
{
    std::vector<juce::MidiMessage> external;
    Conversion c;
    c.backend.setExternalDestination(std::make_unique<RecordingDestination>(external));
    EXPECT_TRUE(c.backend.hasExternalOutput());
    // Port index -1 removes the destination. The block buffer still receives the note.
    c.backend.openExternalOutput(-1);
    EXPECT_FALSE(c.backend.hasExternalOutput());
    EXPECT_EQ(c.run({noteOn(60, 90)}).size(), 1u);
    EXPECT_TRUE(external.empty());
}

TEST(MidiConversion, OfflineBackendPublishesNothing)
{
    MIDI_Backend backend(MIDI_Backend::Ports::none);
    EXPECT_FALSE(backend.hasVirtualOutput());
    EXPECT_TRUE(backend.outputNames.isEmpty());
}

TEST(MidiConversion, ReplacingThePortWhileTheAudioThreadSendsIsSafe)
{
    // Each destination checks it is still alive when used; a send through a
    // destroyed one would flag it.
    static std::atomic<int> failures{0};
    struct Checked : MIDI_Backend::Destination
    {
        explicit Checked(std::atomic<int>& used) : used(used) {}
        // The destructor overwrites the sentinel, so a send through a destroyed destination no
        // longer sees it and counts a failure.
        ~Checked() override { alive = 0; }
        void send(const juce::MidiMessage&) override
        {
            if (alive != 0x5AFE)
                failures.fetch_add(1);
            used.fetch_add(1);
        }
        volatile int alive = 0x5AFE;
        std::atomic<int>& used;
    };

    MIDI_Backend backend(MIDI_Backend::Ports::none);
    juce::MidiBuffer midi;
    // Preallocated, and cleared after every send on the audio thread, so the buffer does not need
    // to grow while the race runs.
    midi.ensureSize(1 << 16);
    backend.setBlockBuffer(&midi);
    std::atomic<int> used{0};
    std::atomic<bool> stop{false};

    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                auto m = juce::MidiMessage::controllerEvent(1, 7, 100);
                backend.sendMessage(m);
                midi.clear();
            }
        });
    // Replaces the destination at least 2000 times and keeps going until 2000 sends have been
    // counted, capped at two million replacements.
    for (int i = 0; (i < 2000 || used.load() < 2000) && i < 2000000; ++i)
        backend.setExternalDestination(std::make_unique<Checked>(used));
    // The destination is removed before the sending thread stops.
    backend.setExternalDestination(nullptr);
    stop = true;
    audio.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(used.load(), 0);
}
