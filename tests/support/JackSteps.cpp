/*
 * Puts a bound on each step of a test's JACK clients. A StepWatch owns a watcher thread that
 * sleeps on a condition variable until step() sets a deadline, and it ends the process with that
 * step's status if the deadline passes before another step() or idle() replaces it. The free
 * functions poll the server (probe clients, port lists, connections) between short waits and give
 * up once the watched application has exited. playThrough then lets a run go on for as long as the
 * server's period count keeps moving.
 */
#include "JackSteps.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{
// The pause between polls: 20 ms.
void shortWait()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Signal 0 only tests whether the process exists, and ESRCH means it is gone; an `app` of 0 or
// below never counts as exited, so such waits end only through the StepWatch.
bool exited(pid_t app)
{
    return app > 0 && kill(app, 0) != 0 && errno == ESRCH;
}

// The server's complaints while connections are refused are expected; only the last one tells why
// the connection never came.
std::mutex complaintLock;
// Guarded by complaintLock; connectWhenActive reads it to say why a connection never came.
std::string lastComplaint;
void keepComplaint(const char* text)
{
    std::lock_guard<std::mutex> held(complaintLock);
    lastComplaint = text;
}
void printComplaint(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

// Runs once per period on the client's process thread; the return value of 0 keeps the client
// running.
int countPeriod(jack_nframes_t, void* periods)
{
    static_cast<jacksteps::Periods*>(periods)->fetch_add(1);
    return 0;
}
} // namespace

namespace jacksteps
{
// `thread` is the last member declared, so every field watch() reads is already constructed when
// the thread starts.
StepWatch::StepWatch(std::string name) : program(std::move(name)), thread([this] { watch(); }) {}

StepWatch::~StepWatch()
{
    {
        // Setting `quit` under the lock means the watcher cannot miss it between its check and its
        // wait.
        std::lock_guard<std::mutex> held(lock);
        quit = true;
    }
    changed.notify_all();
    thread.join();
}

void StepWatch::step(std::string what, double bound, int exitStatus)
{
    {
        std::lock_guard<std::mutex> held(lock);
        awaited = std::move(what);
        seconds = bound;
        status = exitStatus;
        // The double is converted to the clock's own duration, so a bound of 0.5 becomes 500 ms
        // after now.
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(bound));
    }
    // Wakes the watcher so it waits on the new deadline instead of the old one.
    changed.notify_all();
}

void StepWatch::idle()
{
    {
        std::lock_guard<std::mutex> held(lock);
        // An empty `awaited` makes the watcher wait with no deadline.
        awaited.clear();
    }
    changed.notify_all();
}

void StepWatch::watch()
{
    std::unique_lock<std::mutex> held(lock);
    while (!quit)
    {
        // The lock is held except while waiting. The process ends only after a real timeout while
        // the same step is still awaited and the current deadline has passed. A step() or idle()
        // that comes in time wakes the wait, and the loop then waits again on the new state.
        if (awaited.empty())
            changed.wait(held);
        else if (changed.wait_until(held, deadline) == std::cv_status::timeout && !quit && !awaited.empty() &&
                 std::chrono::steady_clock::now() >= deadline)
        {
            // The step may be stuck inside the JACK library: nothing can be unwound, only ended.
            std::fprintf(stderr, "%s: gave up waiting for %s after %.0f s\n", program.c_str(),
                         awaited.c_str(), seconds);
            // std::_Exit skips destructors and does not flush stdio buffers, so the message and
            // any pending output are flushed here first.
            std::fflush(stderr);
            std::fflush(stdout);
            std::_Exit(status);
        }
    }
}

double stallSeconds()
{
    const char* text = std::getenv("LUDRA_JACK_STALL_SECONDS");
    // An unset, unparsable or non-positive value gives 30; "5" gives 5.
    return text != nullptr && std::atof(text) > 0.0 ? std::atof(text) : 30.0;
}

pid_t watchedApplication()
{
    const char* text = std::getenv("LUDRA_E2E_APP_PID");
    // Unset gives 0, which exited() never treats as exited.
    return text != nullptr ? pid_t(std::atoll(text)) : 0;
}

void waitForServer(StepWatch& watch, double seconds)
{
    watch.step("a JACK server that runs periods", seconds);
    for (;;)
    {
        if (jack_client_t* client = jack_client_open("ludra-test-probe", JackNoStartServer, nullptr))
        {
            // Declared inside the attempt and outlives jack_deactivate, so the callback is stopped
            // before `periods` goes away.
            Periods periods{0};
            jack_set_process_callback(client, countPeriod, &periods);
            // If the server takes the client but runs no period, this never returns, and the watch
            // ends the process after `seconds`.
            if (jack_activate(client) == 0)
                waitForPeriods(periods, 2);
            jack_deactivate(client);
            jack_client_close(client);
            if (periods.load() >= 2)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<std::string> waitForPorts(jack_client_t* via, const std::string& client, const char* type,
                                      unsigned long flags, pid_t app)
{
    std::vector<std::string> names;
    while (names.empty() && !exited(app))
    {
        // The pattern is anchored at the start, so only ports whose full name begins with
        // "client:" match; a null result means no port yet.
        if (const char** found = jack_get_ports(via, ("^" + client + ":").c_str(), type, flags))
        {
            for (const char** p = found; *p != nullptr; ++p)
                names.emplace_back(*p);
            jack_free(found);
        }
        if (names.empty())
            shortWait();
    }
    if (names.empty())
        std::fprintf(stderr, "the application exited before '%s' had ports\n", client.c_str());
    return names;
}

bool connectWhenActive(jack_client_t* via, const std::string& from, const std::string& to, pid_t app)
{
    // Errors from the refused attempts are only kept, not printed; printing is restored
    // afterwards.
    jack_set_error_function(keepComplaint);
    int result = -1;
    // EEXIST means the ports are already connected and counts as success.
    while ((result = jack_connect(via, from.c_str(), to.c_str())) != 0 && result != EEXIST && !exited(app))
        shortWait();
    jack_set_error_function(printComplaint);
    if (result == 0 || result == EEXIST)
        return true;
    std::lock_guard<std::mutex> held(complaintLock);
    std::fprintf(stderr, "the application exited before %s -> %s connected (%s)\n", from.c_str(), to.c_str(),
                 lastComplaint.c_str());
    return false;
}

void waitForPeriods(const Periods& periods, long count)
{
    // Counts relative to the value on entry: from 10 with a count of 2, it returns at 12.
    for (const long from = periods.load(); periods.load() - from < count;)
        shortWait();
}

int playThrough(StepWatch& watch, jack_client_t* via, Run& run, const std::string& client, double seconds)
{
    watch.step("a first period through '" + client + "'", stallSeconds());
    waitForPeriods(run.periods, 2);
    const jack_nframes_t period = jack_get_buffer_size(via);
    const jack_nframes_t soon = jack_frame_time(via) + jack_get_sample_rate(via) / 2;
    // Rounded up to the next multiple of the period after `soon`. For example, with a period of
    // 256 at 48000 Hz and a frame time of 1000, soon is 25000, and (97 + 1) * 256 gives 25088. A
    // `soon` that already lies on a boundary still moves one period on.
    run.startFrame.store((long long)((soon / period + 1) * period));
    run.started.store(true);
    std::fprintf(stderr, "playing into '%s' from frame %lld\n", client.c_str(), run.startFrame.load());
    // The bound grows with the audio's length: 5 s of audio gives 110 s.
    watch.step("the recording to play through '" + client + "'", 60.0 + 10.0 * seconds);
    // A busy machine makes the server slower, never the run red; a stopped driver makes no period.
    const double stall = stallSeconds();
    long seen = run.periods.load();
    auto lastProgress = std::chrono::steady_clock::now();
    // Only run.done ends the loop with 0; a period count that stays unchanged for longer than
    // `stall` gives serverStalled instead.
    while (!run.done.load())
    {
        shortWait();
        const auto now = std::chrono::steady_clock::now();
        if (const long count = run.periods.load(); count != seen)
        {
            seen = count;
            lastProgress = now;
        }
        else if (now - lastProgress > std::chrono::duration<double>(stall))
        {
            std::fprintf(stderr, "the JACK server ran no period for %.0f s (its driver stopped)\n", stall);
            return serverStalled;
        }
    }
    return 0;
}

void leave(StepWatch& watch, std::initializer_list<jack_client_t*> clients)
{
    watch.step("the test's clients to leave the server", stallSeconds());
    // All clients are deactivated before any of them is closed.
    for (auto* client : clients)
        jack_deactivate(client);
    for (auto* client : clients)
        jack_client_close(client);
    // Without idle() the bound of this step would still end the process later.
    watch.idle();
}
} // namespace jacksteps
