// Runs the note tracker alone over WAV files and lists the notes it finds, for the evaluation
// scorer (eval/score.py) and the CPU-time comparison (bench/compare-aubio.sh).
//
//   ludra_tracker_eval [--set NAME=VALUE ...] [--out DIR] [--weights FILE] FILE.wav ...
//
// Settings: filter, bass, bends, legato (0/1), latency (ms), gain, threshold (dB); analysis 0, 1 or 2: the
// note tracker without the filter, with it, or the learned ear, whose decision thresholds the ear.*
// settings change (ear.onset, ear.named, ...: see EarDecoder). Each file's notes go to
// DIR/NAME.notes.csv (onset_s,offset_s,note), or to standard output without --out. The tracker's
// own CPU time over all files is printed on standard error.
#include "WavReader.h"
#include "tracker/LearnedTracker.h"
#include "tracker/NoteTracker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
struct Audio
{
    int rate = 0;
    std::vector<float> samples; // first channel
};

bool readWav(const std::string& path, Audio& audio)
{
    return readWavFirstChannel(path, audio.rate, audio.samples);
}

// The tracker's settings; the latency is given in milliseconds and turned into samples per file.
struct Settings
{
    NoteTracker::Settings tracker;
    float latencyMs = 8.0f;
    bool learned = false;
    EarDecoder::Tuning tuning;
};

bool applyTuning(EarDecoder::Tuning& t, const std::string& name, double value)
{
    const auto f = static_cast<float>(value);
    const int i = static_cast<int>(value);
    if (name == "ear.onset")
        t.onset = f;
    else if (name == "ear.onsetRelease")
        t.onsetRelease = f;
    else if (name == "ear.waitHops")
        t.waitHops = i;
    else if (name == "ear.named")
        t.named = f;
    else if (name == "ear.change")
        t.change = f;
    else if (name == "ear.changeHops")
        t.changeHops = i;
    else if (name == "ear.start")
        t.start = f;
    else if (name == "ear.startHops")
        t.startHops = i;
    else if (name == "ear.release")
        t.release = f;
    else if (name == "ear.releaseHops")
        t.releaseHops = i;
    else
        return false;
    return true;
}

bool applySetting(Settings& s, const std::string& assignment)
{
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string name = assignment.substr(0, eq);
    const double value = std::atof(assignment.c_str() + eq + 1);
    NoteTracker::Settings& t = s.tracker;
    if (name == "filter")
        t.filter = value != 0.0;
    else if (name == "analysis")
    {
        // As the engine's parameter: the note tracker's own analysis, with the filter, or learned.
        s.learned = value == 2.0;
        t.filter = value == 1.0;
    }
    else if (name.compare(0, 4, "ear.") == 0)
        return applyTuning(s.tuning, name, value);
    else if (name == "bass")
        t.bass = value != 0.0;
    else if (name == "bends")
        t.bends = value != 0.0;
    else if (name == "legato")
        t.legato = value != 0.0;
    else if (name == "latency")
        s.latencyMs = static_cast<float>(value);
    else if (name == "gain")
        t.gain = static_cast<float>(value);
    else if (name == "threshold")
        t.noteOnThresholdDb = static_cast<float>(value);
    else
        return false;
    return true;
}

std::string baseName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

struct Note
{
    double onset, offset;
    int note;
};

// The notes a tracker finds in the audio, each at the sample of its event; also times a second,
// identical tracker as it runs live, in blocks.
template <class Tracker>
std::vector<Note> listNotes(Tracker& tracker, Tracker& timed, const Audio& audio, double& seconds)
{
    // Timed as it runs live, in blocks; the same decisions as the sample-by-sample run below.
    {
        constexpr int kBlock = 256;
        std::vector<TrackerEvent> blockEvents(4 * kBlock);
        const std::clock_t started = std::clock();
        for (size_t start = 0; start < audio.samples.size(); start += kBlock)
        {
            int count = 0;
            timed.process(audio.samples.data() + start,
                          static_cast<int>(std::min<size_t>(kBlock, audio.samples.size() - start)),
                          blockEvents.data(), count, static_cast<int>(blockEvents.size()));
        }
        seconds += static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
    }

    // Events are timed to their sample, as in the converter's event list.
    std::vector<Note> notes;
    int sounding = -1;
    TrackerEvent events[8];
    const double rate = audio.rate;
    for (size_t next = 0; next < audio.samples.size();)
    {
        int count = 0;
        const int n = static_cast<int>(std::min<size_t>(audio.samples.size() - next, 1u << 20));
        next += static_cast<size_t>(tracker.processUntilEvent(&audio.samples[next], n, events, count, 8));
        const size_t i = next - 1; // the sample that wrote the events
        for (int e = 0; e < count; ++e)
        {
            const TrackerEvent& ev = events[e];
            if (ev.status == 0x80 && sounding >= 0)
            {
                notes[static_cast<size_t>(sounding)].offset = static_cast<double>(i) / rate;
                sounding = -1;
            }
            else if (ev.status == 0x90 && ev.data2 > 0)
            {
                notes.push_back({static_cast<double>(i) / rate, -1.0, ev.data1});
                sounding = static_cast<int>(notes.size()) - 1;
            }
        }
    }
    if (sounding >= 0)
        notes[static_cast<size_t>(sounding)].offset = static_cast<double>(audio.samples.size()) / rate;
    return notes;
}
} // namespace

int main(int argc, char* argv[])
{
    Settings settings;
    std::string outDir;
    std::vector<std::string> files;
    // Other weights for the learned ear than those built in (a trainer's checkpoint).
    std::vector<unsigned char> weights;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--set" && i + 1 < argc)
        {
            if (!applySetting(settings, argv[++i]))
            {
                std::fprintf(stderr, "unknown setting '%s'\n", argv[i]);
                return 2;
            }
        }
        else if (arg == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else if (arg == "--weights" && i + 1 < argc)
        {
            std::ifstream in(argv[++i], std::ios::binary);
            weights.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        else
            files.push_back(arg);
    }

    double trackerSeconds = 0.0;
    double audioSeconds = 0.0;
    for (const std::string& path : files)
    {
        Audio audio;
        if (!readWav(path, audio))
        {
            std::fprintf(stderr, "cannot read '%s' (16-bit or float WAV)\n", path.c_str());
            return 1;
        }
        std::vector<Note> notes;
        if (settings.learned)
        {
            LearnedTracker tracker, timed;
            const bool prepared = weights.empty()
                                      ? tracker.prepare(audio.rate) && timed.prepare(audio.rate)
                                      : tracker.prepare(audio.rate, weights.data(), weights.size()) &&
                                            timed.prepare(audio.rate, weights.data(), weights.size());
            if (!prepared)
            {
                std::fprintf(stderr, "the learned ear's weights do not load\n");
                return 1;
            }
            LearnedTracker::Settings applied;
            applied.gain = settings.tracker.gain;
            applied.bends = settings.tracker.bends;
            applied.noteOnThresholdDb = settings.tracker.noteOnThresholdDb;
            for (LearnedTracker* t : {&tracker, &timed})
            {
                t->apply(applied);
                t->setTuning(settings.tuning);
            }
            notes = listNotes(tracker, timed, audio, trackerSeconds);
        }
        else
        {
            NoteTracker tracker, timed;
            if (!tracker.prepare(audio.rate) || !timed.prepare(audio.rate))
                return 1;
            NoteTracker::Settings applied = settings.tracker;
            applied.triggerDelaySamples =
                static_cast<int32_t>(static_cast<float>(audio.rate) * (0.001f * settings.latencyMs));
            tracker.apply(applied);
            timed.apply(applied);
            notes = listNotes(tracker, timed, audio, trackerSeconds);
        }
        audioSeconds += static_cast<double>(audio.samples.size()) / audio.rate;

        FILE* out = stdout;
        if (!outDir.empty())
        {
            const std::string target = outDir + "/" + baseName(path) + ".notes.csv";
            out = std::fopen(target.c_str(), "w");
            if (out == nullptr)
            {
                std::fprintf(stderr, "cannot write '%s'\n", target.c_str());
                return 1;
            }
        }
        else
        {
            std::fprintf(out, "# %s\n", path.c_str());
        }
        std::fprintf(out, "onset_s,offset_s,note\n");
        for (const Note& n : notes)
            std::fprintf(out, "%.6f,%.6f,%d\n", n.onset, n.offset, n.note);
        if (out != stdout)
            std::fclose(out);
    }
    std::fprintf(stderr, "tracker CPU time %.3f s for %.1f s of audio (%.0fx real time)\n", trackerSeconds,
                 audioSeconds, trackerSeconds > 0 ? audioSeconds / trackerSeconds : 0.0);
    return 0;
}
