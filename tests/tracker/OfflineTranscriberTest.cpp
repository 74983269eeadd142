// The look-ahead transcription over generated phrases whose notes are known, and the events it hands
// the engine.
#include <gtest/gtest.h>

#include "Signals.h"
#include "tracker/OfflineEventSource.h"
#include "tracker/OfflineTranscriber.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr int rate = 44100;

struct Expected
{
    double onset; // seconds
    int note;
};

struct PhraseCase
{
    const char* name;
    signals::Signal audio;
    std::vector<Expected> notes;
    double toleranceMs;
};

void PrintTo(const PhraseCase& c, std::ostream* os)
{
    *os << c.name;
}

signals::Signal afterSilence(std::initializer_list<signals::Signal> parts)
{
    signals::Signal out = signals::silence(0.2, rate);
    for (const auto& p : parts)
        signals::append(out, p);
    signals::append(out, signals::silence(0.3, rate));
    return out;
}

std::vector<Expected> evenly(const std::vector<int>& notes, double first, double spacing)
{
    std::vector<Expected> out;
    for (size_t i = 0; i < notes.size(); ++i)
        out.push_back({first + double(i) * spacing, notes[i]});
    return out;
}

std::vector<OfflineTranscriber::Note> transcribe(const signals::Signal& audio)
{
    return OfflineTranscriber().transcribe(audio.data(), int64_t(audio.size()), rate);
}

std::string listed(const std::vector<OfflineTranscriber::Note>& notes)
{
    std::string s;
    for (const auto& n : notes)
        s += std::to_string(n.note) + "@" + std::to_string(double(n.onset) / rate) + " ";
    return s;
}

std::vector<PhraseCase> phrases()
{
    std::vector<PhraseCase> cases;
    cases.push_back({"separated tones",
                     afterSilence({signals::phrase({48, 55, 60, 64, 59}, 0.4, 0.2, rate, 0.5f)}),
                     evenly({48, 55, 60, 64, 59}, 0.2, 0.6), 3.0});
    cases.push_back({"plucked melody",
                     signals::pluckedPhrase({40, 45, 50, 55, 59, 64, 62}, 0.2, 0.4, 3.4, rate, 0.5f),
                     evenly({40, 45, 50, 55, 59, 64, 62}, 0.2, 0.4), 3.0});
    cases.push_back({"low bass plucks",
                     signals::pluckedPhrase({28, 33, 31, 36, 29}, 0.2, 0.5, 3.0, rate, 0.6f),
                     evenly({28, 33, 31, 36, 29}, 0.2, 0.5), 12.0});
    // Plucked every 0.15 s and damped after 0.12 s.
    cases.push_back({"fast repeats of one note",
                     signals::plucks({52, 52, 52, 52, 57, 57}, 0.2, 0.15, 0.12, 1.4, rate, 0.5f, false),
                     evenly({52, 52, 52, 52, 57, 57}, 0.2, 0.15), 3.0});
    // Steps of the pitch with no gap: only the pitch curve shows where each note begins.
    cases.push_back({"legato steps",
                     afterSilence({signals::tone(57, 0.3, rate, 0.5f), signals::tone(59, 0.3, rate, 0.5f),
                                   signals::tone(60, 0.3, rate, 0.5f), signals::tone(62, 0.3, rate, 0.5f)}),
                     evenly({57, 59, 60, 62}, 0.2, 0.3), 25.0});
    // The first 30 ms sound an octave up before the string settles: one note, of the settled pitch,
    // from the first attack.
    cases.push_back({"fragmenting attack",
                     afterSilence({signals::tone(62, 0.03, rate, 0.5f), signals::tone(50, 0.6, rate, 0.5f),
                                   signals::silence(0.2, rate), signals::tone(53, 0.5, rate, 0.5f)}),
                     {{0.2, 50}, {1.03, 53}},
                     3.0});
    // Each pluck rings on under the next three: every attack still names its own note.
    cases.push_back({"ringing previous notes",
                     signals::plucks({45, 52, 57, 61, 64, 57}, 0.2, 0.3, 1.2, 2.8, rate, 0.4f, false),
                     evenly({45, 52, 57, 61, 64, 57}, 0.2, 0.3), 5.0});
    return cases;
}

class OfflinePhrases : public ::testing::TestWithParam<PhraseCase>
{
};

TEST_P(OfflinePhrases, FindsEachNoteAtItsAttack)
{
    const auto& c = GetParam();
    const auto notes = transcribe(c.audio);
    ASSERT_EQ(notes.size(), c.notes.size()) << listed(notes);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].note, c.notes[i].note) << "note " << i << ": " << listed(notes);
        EXPECT_NEAR(double(notes[i].onset) / rate * 1000.0, c.notes[i].onset * 1000.0, c.toleranceMs)
            << "note " << i << ": " << listed(notes);
        EXPECT_GT(notes[i].offset, notes[i].onset);
        if (i + 1 < notes.size())
        {
            EXPECT_LE(notes[i].offset, notes[i + 1].onset);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Phrases, OfflinePhrases, ::testing::ValuesIn(phrases()),
                         [](const auto& info)
                         {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(OfflineTranscriber, ReleasesWhereTheToneStops)
{
    const auto notes = transcribe(afterSilence({signals::tone(57, 0.5, rate, 0.5f)}));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NEAR(double(notes[0].offset) / rate, 0.7, 0.03);
}

TEST(OfflineTranscriber, SilenceAndNoiseAloneHaveNoNotes)
{
    EXPECT_TRUE(transcribe(signals::silence(1.0, rate)).empty());
    EXPECT_TRUE(OfflineTranscriber().transcribe(nullptr, 0, rate).empty());
}

// A slide of two semitones up from A3 and held there: one note, the one played before the bend, its
// pitch curve climbing to the top; with bends on the engine is sent the curve and the centre at the end.
TEST(OfflineTranscriber, BendStaysOneNoteWithItsCurve)
{
    const auto audio = afterSilence({signals::toneSlide(57, 59, rate)});
    const auto notes = transcribe(audio);
    ASSERT_EQ(notes.size(), 1u) << listed(notes);
    EXPECT_EQ(notes[0].note, 57);
    ASSERT_FALSE(notes[0].pitch.empty());
    float highest = -10.0f;
    for (const auto& [sample, semitones] : notes[0].pitch)
        highest = std::max(highest, semitones);
    EXPECT_NEAR(highest, 2.0f, 0.2f);
    EXPECT_NEAR(notes[0].pitch.front().second, 0.0f, 0.2f);

    OfflineEventSource::Settings settings;
    settings.bends = true;
    const OfflineEventSource source(notes, settings);
    int highestBend = 8192;
    for (const auto& e : source.events())
        if (e.event.status == 0xE0)
            highestBend = std::max(highestBend, e.event.data1 | (e.event.data2 << 7));
    EXPECT_NEAR(highestBend, 16383, 900);
    const auto& events = source.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2].event.status, 0xE0); // the centre, then the note-off
    EXPECT_EQ(events[events.size() - 2].event.data2, 0x40);
    EXPECT_EQ(events.back().event.status, 0x80);
}

TEST(OfflineEventSource, HandsOverEachEventInTheBlockWhereItFalls)
{
    std::vector<OfflineTranscriber::Note> notes(2);
    notes[0].onset = 100;
    notes[0].offset = 300;
    notes[0].note = 50;
    notes[0].attackLevel = 0.3f;
    notes[0].pitch = {{200, 0.5f}};
    notes[1].onset = 300; // starts where the first ends
    notes[1].offset = 500;
    notes[1].note = 52;
    notes[1].attackLevel = 0.001f;
    OfflineEventSource source(notes, {});

    EXPECT_EQ(source.splitPoints(), (std::vector<int64_t>{100, 300, 500}));
    // Without bends asked for there are none; the ending note-off comes before the next note-on.
    TrackerEvent events[4];
    int count = 0;
    source.process(nullptr, 100, events, count, 4);
    EXPECT_EQ(count, 0);
    source.process(nullptr, 200, events, count, 4);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(events[0].status, 0x90);
    EXPECT_EQ(events[0].data1, 50);
    EXPECT_GT(events[0].data2, 64); // loud attack
    source.process(nullptr, 1, events, count, 4);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(events[0].status, 0x80);
    EXPECT_EQ(events[1].status, 0x90);
    EXPECT_EQ(events[1].data2, 1); // a whisper still sounds
    // A full block drops what does not fit.
    source.process(nullptr, 1000, events, count, 0);
    EXPECT_EQ(count, 0);
}
} // namespace
