#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// The steps of a test's JACK clients, each with a bound. A JACK call never returns once the server
// stops answering, and a server whose driver stopped runs no period: either way the program ends
// within the step's bound and says which step it was, instead of hanging the test run.
namespace jacksteps
{
// Exit status when the server made no progress: the scripts try again on a fresh server.
constexpr int serverStalled = 75;

// The bound on each step that needs only the server (30 s; LUDRA_JACK_STALL_SECONDS), also how long
// it may run no period at all.
double stallSeconds();

class StepWatch
{
  public:
    explicit StepWatch(std::string name);
    ~StepWatch();
    StepWatch(const StepWatch&) = delete;
    StepWatch& operator=(const StepWatch&) = delete;

    // From now on the program ends with `status` unless the next step starts within `seconds`.
    void step(std::string awaited, double seconds, int status = serverStalled);
    // No bound until the next step.
    void idle();

  private:
    void watch();

    const std::string program;
    std::mutex lock;
    std::condition_variable changed;
    std::string awaited;
    double seconds = 0.0;
    int status = 0;
    std::chrono::steady_clock::time_point deadline;
    bool quit = false;
    std::thread thread;
};

// The process LUDRA_E2E_APP_PID names, 0 when not given: waits for its ports end when it exits.
pid_t watchedApplication();

// Waits until a server takes a client and runs periods.
void waitForServer(StepWatch& watch, double seconds);

// The ports of `client` of one type and direction, once it has any; empty when `app` exited first.
std::vector<std::string> waitForPorts(jack_client_t* via, const std::string& client, const char* type,
                                      unsigned long flags, pid_t app);

// A client's ports exist before it is active, and until then the server refuses to connect them
// ("Cannot connect ports owned by inactive clients"): tries until it connects; false when `app`
// exited first (the server's last complaint is printed).
bool connectWhenActive(jack_client_t* via, const std::string& from, const std::string& to, pid_t app);

// Counted by a process callback: the server's progress.
using Periods = std::atomic<long>;

// Waits until `periods` has moved on by `count`.
void waitForPeriods(const Periods& periods, long count);

// What a test's process callbacks share with its main thread while a recording plays through a client.
struct Run
{
    std::atomic<long long> startFrame{0};
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    Periods periods{0};
};

// Once a first period ran through the connected `client`, starts `run` on a period boundary half a
// second ahead (its blocks then fall on an offline run's grid) and waits until it is done, as long
// as periods keep coming, however slowly: `seconds` of audio. Returns 0, or serverStalled.
int playThrough(StepWatch& watch, jack_client_t* via, Run& run, const std::string& client, double seconds);

// Deactivates and closes the clients.
void leave(StepWatch& watch, std::initializer_list<jack_client_t*> clients);
} // namespace jacksteps
