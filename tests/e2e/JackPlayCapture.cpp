#include "E2ETool.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
// Two clients, so the server runs them in graph order around the
// application (player, application, recorder) within one period.
struct Session
{
    const std::vector<float>* input = nullptr;
    std::vector<std::vector<float>>* captured = nullptr;
    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* ins[2] = {nullptr, nullptr};
    std::atomic<jack_nframes_t> startFrame{0};
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    // Periods the recorder has seen: the server's progress, however slow the machine.
    std::atomic<long> periods{0};
};

// How long the server may make no progress at all before the run is given up.
constexpr int stallSeconds = 60;

int play(jack_nframes_t n, void* arg)
{
    auto& s = *static_cast<Session*>(arg);
    auto* out = static_cast<float*>(jack_port_get_buffer(s.out, n));
    const jack_nframes_t cycle = jack_last_frame_time(s.player);
    const auto& in = *s.input;
    for (jack_nframes_t i = 0; i < n; ++i)
    {
        const long long index = (long long)(cycle + i) - (long long)s.startFrame.load();
        out[i] = s.started.load() && index >= 0 && index < (long long)in.size() ? in[size_t(index)] : 0.0f;
    }
    return 0;
}

int record(jack_nframes_t n, void* arg)
{
    auto& s = *static_cast<Session*>(arg);
    s.periods.fetch_add(1);
    if (!s.started.load())
        return 0;
    const jack_nframes_t cycle = jack_last_frame_time(s.recorder);
    for (size_t c = 0; c < 2; ++c)
    {
        auto* in = static_cast<const float*>(jack_port_get_buffer(s.ins[c], n));
        auto& to = (*s.captured)[c];
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            const long long index = (long long)(cycle + i) - (long long)s.startFrame.load();
            if (index >= 0 && index < (long long)to.size())
                to[size_t(index)] = in[i];
            if (index == (long long)to.size() - 1)
                s.done.store(true);
        }
    }
    return 0;
}

// Waits for the application's port as long as the application runs (LUDRA_E2E_APP_PID), however slowly
// it starts on a busy machine, up to ten minutes; a minute when its process is not known.
bool waitForPort(jack_client_t* client, const std::string& name)
{
    const char* pidText = std::getenv("LUDRA_E2E_APP_PID");
    const pid_t app = pidText != nullptr ? pid_t(std::atoll(pidText)) : 0;
    const int limit = app > 0 ? 6000 : 600;
    for (int i = 0; i < limit; ++i)
    {
        if (jack_port_by_name(client, name.c_str()) != nullptr)
            return true;
        if (app > 0 && kill(app, 0) != 0)
        {
            std::fprintf(stderr, "the application exited\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
} // namespace

namespace e2e
{
bool waitForServer(int seconds)
{
    for (int i = 0; i < seconds * 10; ++i)
    {
        if (jack_client_t* client = jack_client_open("ludra-e2e-probe", JackNoStartServer, nullptr))
        {
            jack_client_close(client);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int playAndCapture(const std::vector<float>& input, const juce::String& client, double tailSeconds,
                   std::vector<std::vector<float>>& captured)
{
    Session s;
    s.input = &input;
    s.captured = &captured;
    s.player = jack_client_open("ludra-e2e-play", JackNoStartServer, nullptr);
    s.recorder = jack_client_open("ludra-e2e-capture", JackNoStartServer, nullptr);
    if (s.player == nullptr || s.recorder == nullptr)
    {
        std::fprintf(stderr, "no JACK server\n");
        return 0;
    }
    const auto rate = jack_get_sample_rate(s.player);
    const auto period = jack_get_buffer_size(s.player);
    captured.assign(2, std::vector<float>(input.size() + size_t(tailSeconds * rate), 0.0f));

    s.out = jack_port_register(s.player, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    s.ins[0] = jack_port_register(s.recorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    s.ins[1] = jack_port_register(s.recorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(s.player, play, &s);
    jack_set_process_callback(s.recorder, record, &s);
    jack_activate(s.player);
    jack_activate(s.recorder);

    const std::string name = client.toStdString();
    int result = 0;
    if (!waitForPort(s.player, name + ":in_1") || !waitForPort(s.player, name + ":out_2"))
    {
        std::fprintf(stderr, "'%s' has no JACK ports\n", name.c_str());
    }
    else if (jack_connect(s.player, "ludra-e2e-play:out", (name + ":in_1").c_str()) != 0 ||
             jack_connect(s.recorder, (name + ":out_1").c_str(), "ludra-e2e-capture:in_1") != 0 ||
             jack_connect(s.recorder, (name + ":out_2").c_str(), "ludra-e2e-capture:in_2") != 0)
    {
        std::fprintf(stderr, "cannot connect to '%s'\n", name.c_str());
    }
    else
    {
        // Start on a period boundary half a second ahead, so the blocks the
        // application sees fall on the same grid as an offline run's.
        const jack_nframes_t now = jack_frame_time(s.player) + rate / 2;
        s.startFrame.store((now / period + 1) * period);
        s.started.store(true);
        // A busy machine makes the server slower, never the run red: it waits as long as periods
        // keep coming.
        long seen = s.periods.load();
        auto lastProgress = std::chrono::steady_clock::now();
        while (!s.done.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto now = std::chrono::steady_clock::now();
            if (const long periods = s.periods.load(); periods != seen)
            {
                seen = periods;
                lastProgress = now;
            }
            else if (now - lastProgress > std::chrono::seconds(stallSeconds))
            {
                break;
            }
        }
        if (s.done.load())
            result = int(period);
        else
            std::fprintf(stderr, "the capture did not complete: the server ran no period for %d s\n",
                         stallSeconds);
    }
    jack_deactivate(s.player);
    jack_deactivate(s.recorder);
    jack_client_close(s.player);
    jack_client_close(s.recorder);
    return result;
}
} // namespace e2e
