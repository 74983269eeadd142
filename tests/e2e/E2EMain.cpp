// ludra_e2e: the pieces of the end-to-end run on a JACK server (see run-e2e.sh).
//   ludra_e2e phrase OUT.wav
//   ludra_e2e play-capture IN.wav OUT.wav CLIENT     (exit status 75: the server stalled)
//   ludra_e2e check IN.wav LIVE.wav OFFLINE.wav TRACKER_EVENTS.txt TRANSPOSE TRIGGER_MS PERIOD
//   ludra_e2e wait-server SECONDS                    (until a server runs periods; 75: none did)
//   ludra_e2e late-client NAME DELAY_SECONDS LIFE_SECONDS
//   ludra_e2e prepare-display
//   ludra_e2e close TITLE
//   ludra_e2e state ID=VALUE...
#include "E2ETool.h"
#include "JackSteps.h"
#include "PitchMeter.h"
#include "Signals.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
using Samples = std::vector<float>;

// First sample from `from` on whose magnitude stands clear of what sounded
// just before `from`; -1 when none within `span`.
long long soundStart(const Samples& x, long long from, long long span)
{
    if (from < 0 || from >= (long long)x.size())
        return -1;
    float before = 0.0f;
    for (long long i = std::max(0LL, from - 1024); i < from; ++i)
        before = std::max(before, std::abs(x[size_t(i)]));
    const float threshold = std::max(0.002f, 4.0f * before);
    for (long long i = from; i < std::min((long long)x.size(), from + span); ++i)
        if (std::abs(x[size_t(i)]) > threshold)
            return i;
    return -1;
}

// Tracker note-ons from ludra-convert --tracker-events: sample index, ms, three bytes.
std::vector<long long> trackerNoteOns(const juce::File& file)
{
    std::vector<long long> starts;
    std::ifstream in(file.getFullPathName().toStdString());
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        long long sample = 0;
        double ms = 0.0;
        std::string status, data1, data2;
        if (words >> sample >> ms >> status >> data1 >> data2 && status.size() == 2 && status[0] == '9' &&
            data2 != "00")
            starts.push_back(sample);
    }
    return starts;
}

int check(const juce::StringArray& args)
{
    double rate = 0.0, liveRate = 0.0, offlineRate = 0.0;
    const auto input = e2e::readWav(juce::File(args[2]), rate);
    const auto live = e2e::readWav(juce::File(args[3]), liveRate);
    const auto offline = e2e::readWav(juce::File(args[4]), offlineRate);
    const auto noteOns = trackerNoteOns(juce::File(args[5]));
    const int transpose = args[6].getIntValue();
    const double triggerMs = args[7].getDoubleValue();
    const long long period = args[8].getLargeIntValue();
    if (input.empty() || live.empty() || offline.empty() || rate != liveRate || rate != offlineRate ||
        period <= 0)
    {
        std::fprintf(stderr, "check: unreadable or mismatched files\n");
        return 1;
    }
    const auto phrase = e2e::standardPhrase();
    const double msPerSample = 1000.0 / rate;
    int failures = 0;
    double delaySum = 0.0;
    std::printf("note  onset   tracker  block   predicted  live     pitch\n");
    for (size_t k = 0; k < phrase.notes.size(); ++k)
    {
        const long long onset = phrase.onset(k);
        const long long next = k + 1 < phrase.notes.size() ? phrase.onset(k + 1) : (long long)input[0].size();
        long long decided = -1;
        for (long long s : noteOns)
            if (s >= onset && s < next)
            {
                decided = s;
                break;
            }
        const long long searchFrom = onset - period;
        const long long liveStart = soundStart(live[0], searchFrom, next - searchFrom);
        // Offline, each note starts at the very sample the tracker decided; live,
        // at the start of the block in which it decided. Either way the
        // recording's own attack follows; where its first samples cross the
        // threshold depends a little on the tail before, so a quarter block is
        // allowed, well below the block the wrong placement would be off by.
        const long long offlineStart = soundStart(offline[0], searchFrom, next - searchFrom);
        const long long predicted =
            decided >= 0 && offlineStart >= 0 ? decided / period * period + (offlineStart - decided) : -1;
        const int note = phrase.notes[k] + transpose;
        double cents = 1e9;
        if (liveStart >= 0)
        {
            const auto window = size_t(0.25 * rate);
            const auto from = size_t(liveStart) + size_t(0.05 * rate);
            cents =
                pitch::cents(pitch::fundamentalHz(live[0], from, window, rate, signals::noteFrequency(note)),
                             signals::noteFrequency(note));
        }
        std::printf("%4d  %6lld  %5.2f ms  %6lld  %6.2f ms  %6.2f ms  %+.1f cents\n", note, onset,
                    (decided - onset) * msPerSample, decided >= 0 ? decided / period * period : -1,
                    (predicted - onset) * msPerSample, (liveStart - onset) * msPerSample, cents);

        const bool ok = decided >= 0 && liveStart >= 0 && predicted >= 0 &&
                        std::llabs(liveStart - predicted) <= 64 &&
                        liveStart - onset >= (long long)(triggerMs * rate / 1000.0) - period - 64 &&
                        (liveStart - onset) * msPerSample <= 40.0 && std::abs(cents) <= 25.0;
        if (!ok)
        {
            std::printf("  ^ FAILED\n");
            ++failures;
        }
        delaySum += double(liveStart - onset) * msPerSample;
    }
    std::printf(
        "attack-to-sound delay: mean %.2f ms (trigger delay %.1f ms, period %lld samples = %.2f ms)\n",
        delaySum / double(phrase.notes.size()), triggerMs, period, double(period) * msPerSample);
    return failures == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    const juce::String command = args[1];

    if (command == "phrase" && args.size() == 3)
    {
        const auto p = e2e::standardPhrase();
        auto samples = signals::silence(p.leadSeconds, p.sampleRate);
        signals::append(samples, signals::phrase(p.notes, p.noteSeconds, p.gapSeconds, p.sampleRate, 0.5f));
        return e2e::writeWav(juce::File(args[2]), {samples}, p.sampleRate) ? 0 : 1;
    }
    if (command == "play-capture" && args.size() == 5)
    {
        double rate = 0.0;
        const auto input = e2e::readWav(juce::File(args[2]), rate);
        if (input.empty())
            return 1;
        std::vector<Samples> captured;
        int period = 0;
        if (const int status = e2e::playAndCapture(input[0], args[4], 1.5, captured, period); status != 0)
            return status;
        std::printf("period %d\n", period);
        return e2e::writeWav(juce::File(args[3]), captured, int(rate)) ? 0 : 1;
    }
    if (command == "late-client" && args.size() == 5)
        return e2e::lateClient(args[2], args[3].getDoubleValue(), args[4].getDoubleValue());
    if (command == "check" && args.size() == 9)
        return check(args);
    if (command == "wait-server" && args.size() == 3)
    {
        jacksteps::StepWatch watch("wait-server");
        jacksteps::waitForServer(watch, args[2].getDoubleValue());
        return 0;
    }
    if (command == "prepare-display" && args.size() == 2)
        return e2e::prepareDisplay() ? 0 : 1;
    if (command == "close" && args.size() == 3)
        return e2e::closeWindows(args[2]) > 0 ? 0 : 1;
    if (command == "state" && args.size() >= 2)
    {
        std::vector<std::pair<juce::String, float>> settings;
        for (int i = 2; i < args.size(); ++i)
            settings.emplace_back(args[i].upToFirstOccurrenceOf("=", false, false),
                                  args[i].fromFirstOccurrenceOf("=", false, false).getFloatValue());
        const auto state = e2e::stateWith(settings);
        std::printf("%s\n", state.toRawUTF8());
        return state.isEmpty() ? 1 : 0;
    }
    std::fprintf(stderr, "usage: see the top of tests/e2e/E2EMain.cpp\n");
    return 2;
}
