// Plays a recording into a JACK client's audio inputs and lists the note-ons its MIDI outputs send,
// sample-aligned with the recording:
//   ludra_jack_midi_probe play FILE.wav CLIENT TAIL_SECONDS
// prints "period N" and then one "SECONDS NOTE VELOCITY" line per note-on. Two JACK clients, so the
// server runs player, client and listener in that order within one period. Each step is bounded;
// exit status 75: the server ran no period for a while.
#include "JackSteps.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct NoteOn
{
    long long sample = 0;
    int note = 0;
    int velocity = 0;
};

struct Session
{
    std::vector<float> input;
    long long length = 0; // input plus tail
    jack_client_t* player = nullptr;
    jack_client_t* listener = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* midiIn = nullptr;
    // The listener counts the periods.
    jacksteps::Run run;
    // Written by the listener's callback only; read after it stopped.
    std::array<NoteOn, 4096> notes{};
    std::atomic<int> numNotes{0};
};

// Each output sample is the recording's sample at the same frame counted from the run's start
// frame; before the run starts, or outside the recording, the output is silence. For example, with
// startFrame 1000, a period at frame 1024 and 256 frames plays samples 24 to 279.
int play(jack_nframes_t n, void* arg)
{
    auto& s = *static_cast<Session*>(arg);
    auto* out = static_cast<float*>(jack_port_get_buffer(s.out, n));
    const long long cycle = jack_last_frame_time(s.player);
    for (jack_nframes_t i = 0; i < n; ++i)
    {
        // Negative while the period begins before the start frame, which leaves those samples
        // silent.
        const long long index = cycle + i - s.run.startFrame.load();
        out[i] = s.run.started.load() && index >= 0 && index < (long long)s.input.size()
                     ? s.input[size_t(index)]
                     : 0.0f;
    }
    return 0;
}

// Counts every period, even before the start, then keeps note-ons from the MIDI input that carry a
// nonzero velocity and sets done once the run has covered the recording and its tail.
int listen(jack_nframes_t n, void* arg)
{
    auto& s = *static_cast<Session*>(arg);
    s.run.periods.fetch_add(1);
    if (!s.run.started.load())
        return 0;
    void* buffer = jack_port_get_buffer(s.midiIn, n);
    // Same origin as play uses, so a note's sample lines up with the recording sample that was
    // playing at that frame.
    const long long cycle = jack_last_frame_time(s.listener) - s.run.startFrame.load();
    const auto count = jack_midi_get_event_count(buffer);
    for (uint32_t e = 0; e < count; ++e)
    {
        jack_midi_event_t event;
        // Events that can't be read, are shorter than three bytes or aren't note-ons are skipped;
        // a note-on with velocity 0 is skipped as well.
        if (jack_midi_event_get(&event, buffer, e) != 0 || event.size < 3 ||
            (event.buffer[0] & 0xF0) != 0x90 || event.buffer[2] == 0)
            continue;
        const int k = s.numNotes.load();
        // Events before the start frame are dropped, and so is any note past the 4096 slots.
        if (cycle + event.time >= 0 && k < int(s.notes.size()))
        {
            s.notes[size_t(k)] = {cycle + event.time, event.buffer[1], event.buffer[2]};
            // Stored only after the slot is written, so a reader that sees the new count sees the
            // note.
            s.numNotes.store(k + 1);
        }
    }
    // For example, 48000 input samples plus a 1 s tail at 48 kHz end the run in the period that
    // reaches frame 96000.
    if (cycle + n >= s.length)
        s.run.done.store(true);
    return 0;
}

int playFile(const juce::File& file, const std::string& client, double tailSeconds)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
    {
        std::fprintf(stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    // A one-channel buffer, so only the file's first channel is read.
    juce::AudioBuffer<float> audio(1, int(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, false);

    jacksteps::StepWatch watch("play");
    watch.step("the JACK server to take the player and the listener", jacksteps::stallSeconds());
    Session s;
    s.input.assign(audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples());
    s.player = jack_client_open("ludra-probe-play", JackNoStartServer, nullptr);
    s.listener = jack_client_open("ludra-probe-listen", JackNoStartServer, nullptr);
    if (s.player == nullptr || s.listener == nullptr)
    {
        std::fprintf(stderr, "no JACK server\n");
        return 1;
    }
    const auto rate = jack_get_sample_rate(s.player);
    const auto period = jack_get_buffer_size(s.player);
    // The printed seconds divide by the server's rate, so the file must run at that rate within
    // half a hertz.
    if (std::abs(double(rate) - reader->sampleRate) > 0.5)
    {
        std::fprintf(stderr, "the server runs at %u Hz, the file at %.0f Hz\n", rate, reader->sampleRate);
        return 1;
    }
    // The tail is cut to whole samples: 0.5 s at 44100 Hz adds 22050.
    s.length = (long long)s.input.size() + (long long)(tailSeconds * rate);
    s.out = jack_port_register(s.player, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    s.midiIn = jack_port_register(s.listener, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(s.player, play, &s);
    jack_set_process_callback(s.listener, listen, &s);
    jack_activate(s.player);
    jack_activate(s.listener);

    int result = 1;
    const pid_t host = jacksteps::watchedApplication();
    watch.step("'" + client + "' to become active with its ports", 120, 1);
    const auto audioIns =
        jacksteps::waitForPorts(s.player, client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, host);
    const auto midiOuts =
        jacksteps::waitForPorts(s.player, client, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, host);
    // Without any audio input or MIDI output there is nothing to connect, and after one failed
    // connection the && skips the remaining ones.
    bool connected = !audioIns.empty() && !midiOuts.empty();
    for (const auto& port : audioIns)
        connected = connected && jacksteps::connectWhenActive(s.player, "ludra-probe-play:out", port, host);
    for (const auto& port : midiOuts)
        connected =
            connected && jacksteps::connectWhenActive(s.listener, port, "ludra-probe-listen:midi_in", host);
    if (connected)
        result = jacksteps::playThrough(watch, s.player, s.run, client, double(s.length) / rate);
    // Both clients leave whether or not the run succeeded.
    jacksteps::leave(watch, {s.player, s.listener});
    // The period size and the notes are printed only after a successful run.
    if (result == 0)
    {
        std::printf("period %u\n", period);
        for (int i = 0; i < s.numNotes.load(); ++i)
            std::printf("%.6f %d %d\n", double(s.notes[size_t(i)].sample) / rate, s.notes[size_t(i)].note,
                        s.notes[size_t(i)].velocity);
    }
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "play" && argc == 5)
        return playFile(juce::File(juce::String::fromUTF8(argv[2])), argv[3], std::atof(argv[4]));
    std::fprintf(stderr, "usage: %s play FILE.wav CLIENT TAIL_SECONDS\n", argv[0]);
    // Status 2 for any other command or number of arguments.
    return 2;
}
