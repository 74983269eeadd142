/*
 * Drives an audio client from outside for the end-to-end run. playAndCapture opens a player and a
 * recorder. It wires the player's out to the client's in_1, and the client's out_1 and out_2 to
 * the recorder, then lets jacksteps run the playthrough. play and record run on the JACK process
 * thread and index the input and capture buffers by frame time minus the shared run's startFrame,
 * so the capture lines up sample for sample with the input. lateClient is a pass-through client
 * that registers its ports and waits before activating.
 */
#include "E2ETool.h"
#include "JackSteps.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
// Two clients, so the server runs them in graph order around the
// application (player, application, recorder) within one period.
struct Session
{
    // These point at playAndCapture's arguments; captured is sized before either client is
    // activated.
    const std::vector<float>* input = nullptr;
    std::vector<std::vector<float>>* captured = nullptr;
    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* ins[2] = {nullptr, nullptr};
    // The recorder counts the periods.
    jacksteps::Run run;
};

int play(jack_nframes_t n, void* arg)
{
    auto& s = *static_cast<Session*>(arg);
    auto* out = static_cast<float*>(jack_port_get_buffer(s.out, n));
    const jack_nframes_t cycle = jack_last_frame_time(s.player);
    const auto& in = *s.input;
    for (jack_nframes_t i = 0; i < n; ++i)
    {
        // The frame time of this sample is taken relative to startFrame. For example, startFrame
        // 1000, cycle 1024 and i 0 give index 24, so input sample 24 goes out. Indices before the
        // start or past the input play silence.
        const long long index = (long long)(cycle + i) - (long long)s.run.startFrame.load();
        out[i] =
            s.run.started.load() && index >= 0 && index < (long long)in.size() ? in[size_t(index)] : 0.0f;
    }
    return 0;
}

int record(jack_nframes_t n, void* arg)
{
    auto& s = *static_cast<Session*>(arg);
    // Periods are counted before the started check, so the count grows even while nothing is
    // recorded.
    s.run.periods.fetch_add(1);
    if (!s.run.started.load())
        return 0;
    const jack_nframes_t cycle = jack_last_frame_time(s.recorder);
    for (size_t c = 0; c < 2; ++c)
    {
        auto* in = static_cast<const float*>(jack_port_get_buffer(s.ins[c], n));
        auto& to = (*s.captured)[c];
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            // Both channels use the same index, so out_1 and out_2 land at the positions of the
            // input samples that produced them.
            const long long index = (long long)(cycle + i) - (long long)s.run.startFrame.load();
            if (index >= 0 && index < (long long)to.size())
                to[size_t(index)] = in[i];
            // The period holding the last capture index sets done; frames after it are dropped.
            if (index == (long long)to.size() - 1)
                s.run.done.store(true);
        }
    }
    return 0;
}

struct PassThrough
{
    jack_port_t* in = nullptr;
    jack_port_t* outs[2] = {nullptr, nullptr};
};

int passThrough(jack_nframes_t n, void* arg)
{
    auto& p = *static_cast<PassThrough*>(arg);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(p.in, n));
    // Each output gets a copy of the n input frames of this period.
    for (auto* port : p.outs)
        std::copy(in, in + n, static_cast<float*>(jack_port_get_buffer(port, n)));
    return 0;
}
} // namespace

namespace e2e
{
int playAndCapture(const std::vector<float>& input, const juce::String& client, double tailSeconds,
                   std::vector<std::vector<float>>& captured, int& period)
{
    jacksteps::StepWatch watch("play-capture");
    watch.step("the JACK server to take the player and the recorder", jacksteps::stallSeconds());
    Session s;
    s.input = &input;
    s.captured = &captured;
    s.player = jack_client_open("ludra-e2e-play", JackNoStartServer, nullptr);
    s.recorder = jack_client_open("ludra-e2e-capture", JackNoStartServer, nullptr);
    if (s.player == nullptr || s.recorder == nullptr)
    {
        std::fprintf(stderr, "no JACK server\n");
        return 1;
    }
    const auto rate = jack_get_sample_rate(s.player);
    period = int(jack_get_buffer_size(s.player));
    // The capture holds the input plus the tail. For example, 48000 input samples and 1.5 s at
    // 48000 Hz give 120000 samples per channel.
    captured.assign(2, std::vector<float>(input.size() + size_t(tailSeconds * rate), 0.0f));

    s.out = jack_port_register(s.player, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    s.ins[0] = jack_port_register(s.recorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    s.ins[1] = jack_port_register(s.recorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(s.player, play, &s);
    jack_set_process_callback(s.recorder, record, &s);
    // The callbacks run from activation on; until started is set, play emits silence and record
    // only counts periods.
    jack_activate(s.player);
    jack_activate(s.recorder);

    const std::string name = client.toStdString();
    const pid_t app = jacksteps::watchedApplication();
    int status = 1;
    // However slowly the application starts on a busy machine, as long as it runs; a bound all the same.
    watch.step("'" + name + "' to become active with its ports", 180, 1);
    // Each connection waits for the named port while the watched application runs. The && stops at
    // the first failure, and status then stays 1.
    if (jacksteps::connectWhenActive(s.player, "ludra-e2e-play:out", name + ":in_1", app) &&
        jacksteps::connectWhenActive(s.recorder, name + ":out_1", "ludra-e2e-capture:in_1", app) &&
        jacksteps::connectWhenActive(s.recorder, name + ":out_2", "ludra-e2e-capture:in_2", app))
        status =
            jacksteps::playThrough(watch, s.player, s.run, name, double(captured[0].size()) / double(rate));
    jacksteps::leave(watch, {s.player, s.recorder});
    return status;
}

int lateClient(const juce::String& name, double delaySeconds, double lifeSeconds)
{
    jacksteps::StepWatch watch("late-client");
    watch.step("the JACK server to take '" + name.toStdString() + "'", jacksteps::stallSeconds());
    jack_client_t* client =
        jack_client_open(name.toRawUTF8(), jack_options_t(JackNoStartServer | JackUseExactName), nullptr);
    if (client == nullptr)
        return 1;
    PassThrough p;
    p.in = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    p.outs[0] = jack_port_register(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    p.outs[1] = jack_port_register(client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, passThrough, &p);
    watch.idle();
    // During this wait the ports exist but no process callback runs, since the client is not yet
    // active.
    std::this_thread::sleep_for(std::chrono::duration<double>(delaySeconds));
    watch.step("the JACK server to activate '" + name.toStdString() + "'", jacksteps::stallSeconds());
    jack_activate(client);
    watch.idle();
    // The line is flushed at once, so a process reading stdout sees activation while this one
    // keeps running.
    std::printf("active\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(lifeSeconds));
    jacksteps::leave(watch, {client});
    return 0;
}
} // namespace e2e
