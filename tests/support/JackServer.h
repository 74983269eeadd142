#pragma once

// A JACK server of a test's own, with the dummy driver: started and stopped under the application,
// every wait bounded.
#include "standalone/StandaloneWrapper.h"
#include <jack/jack.h>

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class JackServer
{
  public:
    // Its output goes to a temporary file of its own.
    JackServer() : name("ludra-test-" + std::to_string(getpid())), log(logFile.getFile())
    {
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    }
    ~JackServer() { stop(); }

    static bool available() { return std::system("command -v jackd >/dev/null 2>&1") == 0; }

    bool start()
    {
        pid = fork();
        if (pid == 0)
        {
            const int fd = open(log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execlp("jackd", "jackd", "--no-realtime", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p",
                   "256", nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200; ++i)
        {
            if (auto* client = jack_client_open("ludra-test-probe", JackNoStartServer, nullptr))
            {
                jack_client_close(client);
                return true;
            }
            usleep(100000);
        }
        return false;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // Every connection of the application's ports, by port.
    static std::map<std::string, std::vector<std::string>> connectionsOf(const std::string& client)
    {
        std::map<std::string, std::vector<std::string>> result;
        auto* probe = jack_client_open("ludra-test-probe", JackNoStartServer, nullptr);
        if (probe == nullptr)
            return result;
        if (const char** ports = jack_get_ports(probe, (client + ":.*").c_str(), nullptr, 0))
        {
            for (const char** p = ports; *p != nullptr; ++p)
            {
                auto& list = result[*p];
                if (const char** to = jack_port_get_all_connections(probe, jack_port_by_name(probe, *p)))
                {
                    for (const char** t = to; *t != nullptr; ++t)
                        list.emplace_back(*t);
                    jack_free(to);
                }
            }
            jack_free(ports);
        }
        jack_client_close(probe);
        return result;
    }

  private:
    std::string name;
    juce::TemporaryFile logFile{".log"};
    juce::File log;
    pid_t pid = -1;
};

// The application's audio side (the wrapper's holder) on the test server's system ports, as a user's
// JACK set-up opens it.
struct HolderOnJack
{
    static juce::PropertySet* jackSettings(juce::PropertySet& settings)
    {
        settings.setValue("audioSetup",
                          juce::parseXML("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                         "audioInputDeviceName=\"system\"/>")
                              .get());
        return &settings;
    }
    juce::PropertySet settings;
    juce::StandalonePluginHolder holder{jackSettings(settings), false};
};

// Runs the message loop until the condition holds, for at most the given time.
template <typename Condition> bool pumpUntil(Condition condition, int seconds)
{
    for (int i = 0; i < seconds * 20 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return condition();
}
