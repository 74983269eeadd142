// A small regression check of how well the tracker hears, on plucked-string phrases generated here:
// a melody on one string, arpeggios whose strings ring on under the next notes, fast repeats of a
// ringing string, and low bass notes with bass on. Notes are scored as the evaluation set scores
// them (eval/score.py): found when the onset lies within 50 ms and the note is exact. The floors
// sit a little below what the tracker reaches, so a change that makes it hear worse fails here.
#include "Signals.h"
#include "TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using namespace trackertest;

struct PlayedNote
{
    double onset; // s
    int note;
};

struct Phrase
{
    std::vector<PlayedNote> notes;
    Signal signal;
};

// Plucks one note every `spacing` seconds from 0.2 s on. A ringing string goes on under the next
// notes; otherwise each pluck stops the one before, as on a single string.
Phrase pluckedPhrase(const std::vector<int>& notes, double spacing, bool ringing)
{
    const double ring = ringing ? 1.5 : spacing;
    Phrase p;
    p.signal.assign(static_cast<size_t>((0.2 + spacing * static_cast<double>(notes.size()) + ring) * kRate),
                    0.0f);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const double onset = 0.2 + spacing * static_cast<double>(i);
        p.notes.push_back({onset, notes[i]});
        const float amplitude = i % 3 == 1 ? 0.25f : 0.4f;
        const Signal string =
            signals::pluck(notes[i], ring, kRate, amplitude, static_cast<uint32_t>(101 + i));
        const size_t start = static_cast<size_t>(onset * kRate);
        for (size_t j = 0; j < string.size() && start + j < p.signal.size(); ++j)
            p.signal[start + j] = ringing ? p.signal[start + j] + string[j] : string[j];
    }
    return p;
}

struct Score
{
    double f1;
    double medianDelayMs;
};

// Greedy matching in time order: each played note takes the first unused note-on of its number
// within 50 ms of its onset.
Score score(const std::vector<PlayedNote>& played, const std::vector<TimedEvent>& events)
{
    std::vector<PlayedNote> found;
    for (const TimedEvent& e : events)
        if (e.status == kNoteOn && e.data2 > 0)
            found.push_back({static_cast<double>(e.sample) / kRate, e.data1});
    std::vector<bool> used(found.size(), false);
    std::vector<double> delays;
    for (const PlayedNote& p : played)
    {
        for (size_t j = 0; j < found.size(); ++j)
        {
            if (!used[j] && found[j].note == p.note && std::fabs(found[j].onset - p.onset) <= 0.05)
            {
                used[j] = true;
                delays.push_back(1000.0 * (found[j].onset - p.onset));
                break;
            }
        }
    }
    const double matched = static_cast<double>(delays.size());
    const double f1 = played.empty() && found.empty()
                          ? 1.0
                          : 2.0 * matched / static_cast<double>(played.size() + found.size());
    double median = 1000.0;
    if (!delays.empty())
    {
        std::sort(delays.begin(), delays.end());
        median = delays[delays.size() / 2];
    }
    return {f1, median};
}

struct AccuracyCase
{
    std::string name;
    std::vector<int> notes;
    double spacing;
    bool ringing;
    bool bass;
    double minimumF1;
    double maximumMedianDelayMs;
};

void PrintTo(const AccuracyCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccuracyTest : public ::testing::TestWithParam<AccuracyCase>
{
};

TEST_P(AccuracyTest, FilterOnFindsThePlayedNotes)
{
    const AccuracyCase& c = GetParam();
    const Phrase phrase = pluckedPhrase(c.notes, c.spacing, c.ringing);
    Settings settings;
    settings.filter = true;
    settings.bass = c.bass;
    const Score s = score(phrase.notes, run(phrase.signal, settings));
    EXPECT_GE(s.f1, c.minimumF1);
    EXPECT_LE(s.medianDelayMs, c.maximumMedianDelayMs);
    RecordProperty("noteF1", std::to_string(s.f1));
    RecordProperty("medianDelayMs", std::to_string(s.medianDelayMs));
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, AccuracyTest,
    ::testing::Values(
        AccuracyCase{"melody",
                     {45, 48, 52, 50, 47, 55, 57, 60, 64, 62, 59, 57, 53, 52, 50, 48},
                     0.25,
                     false,
                     false,
                     0.9,
                     16.0},
        AccuracyCase{"ringing_arpeggio",
                     {45, 52, 57, 61, 64, 57, 43, 50, 55, 59, 62, 55, 41, 48, 53, 57},
                     0.3,
                     true,
                     false,
                     0.35,
                     40.0},
        AccuracyCase{"ringing_repeats",
                     {52, 52, 52, 52, 57, 57, 57, 57, 48, 48, 48, 48},
                     0.15,
                     true,
                     false,
                     0.5,
                     20.0},
        AccuracyCase{
            "low_bass", {28, 31, 33, 35, 36, 38, 40, 29, 32, 34, 37, 30}, 0.5, false, true, 0.9, 38.0}),
    [](const ::testing::TestParamInfo<AccuracyCase>& info) { return info.param.name; });
} // namespace
