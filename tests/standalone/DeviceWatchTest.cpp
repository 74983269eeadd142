#include "engine/LudraAudioProcessor.h"
#include "standalone/AudioServerWatch.h"
#include "standalone/MidiPortWatch.h"
#include "standalone/StandaloneWrapper.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A JACK server of the test's own (dummy driver), started and stopped under the application.
class JackServer
{
  public:
    explicit JackServer(const juce::File& log) : name("ludra-test-" + std::to_string(getpid())), log(log)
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
    juce::File log;
    pid_t pid = -1;
};

struct BlockCounter : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const*, int, int,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        blocks.fetch_add(1);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    std::atomic<int> blocks{0};
};

template <typename Condition> bool pumpUntil(Condition condition, int seconds)
{
    for (int i = 0; i < seconds * 20 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return condition();
}
} // namespace

// The server stops under the running application and comes back: the application says so once,
// keeps its processor and settings, and plays again on the returned server with the same ports
// connected the same way.
TEST(AudioServer, TheApplicationReconnectsWhenTheServerReturns)
{
    if (!JackServer::available())
        GTEST_SKIP() << "jackd is missing (bash tools/install-deps.sh)";
    const juce::TemporaryFile log(".log");
    JackServer server(log.getFile());
    ASSERT_TRUE(server.start()) << "jackd did not start";

    juce::PropertySet settings;
    settings.setValue("audioSetup",
                      juce::parseXML("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                     "audioInputDeviceName=\"system\"/>")
                          .get());
    juce::StandalonePluginHolder holder(&settings, false);
    BlockCounter counter;
    holder.deviceManager.addAudioCallback(&counter);
    ASSERT_TRUE(pumpUntil([&] { return counter.blocks.load() > 10; }, 20)) << "no audio from the server";
    const std::string client = JUCE_JACK_CLIENT_NAME;
    const auto connected = JackServer::connectionsOf(client);
    ASSERT_FALSE(connected.empty());
    ASSERT_FALSE(connected.begin()->second.empty()) << connected.begin()->first << " is not connected";

    auto* processor = holder.processor.get();
    auto& parameter = *processor->getParameters()[0];
    parameter.setValueNotifyingHost(0.25f);
    const float kept = parameter.getValue();

    juce::StringArray said;
    AudioServerWatch watch(
        holder.deviceManager, [&](const juce::String& text) { said.add(text); }, 100);

    server.stop();
    ASSERT_TRUE(pumpUntil([&] { return watch.isWaitingForServer(); }, 20)) << "the loss went unnoticed";
    // Polls while the server is away say nothing more.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1000);
    EXPECT_EQ(said, juce::StringArray(AudioServerWatch::lostMessage));

    ASSERT_TRUE(server.start()) << "jackd did not start again";
    const int before = counter.blocks.load();
    ASSERT_TRUE(
        pumpUntil([&] { return !watch.isWaitingForServer() && counter.blocks.load() > before + 10; }, 30))
        << "no audio after the server returned";
    EXPECT_EQ(said, juce::StringArray(AudioServerWatch::lostMessage, AudioServerWatch::backMessage));
    EXPECT_EQ(JackServer::connectionsOf(client), connected);
    EXPECT_EQ(holder.processor.get(), processor);
    EXPECT_EQ(parameter.getValue(), kept);

    holder.deviceManager.removeAudioCallback(&counter);
}

// The chosen MIDI output disappears and returns: said once each way, opened again by its name, and
// the choice kept meanwhile. Another choice while it is gone ends the wait without a word.
TEST(MidiPort, TheChosenOutputIsOpenedAgainWhenItReturns)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("presets");
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none, folder);
    juce::StringArray present{"Synth", "Other"}, opened, said;
    MidiPortWatch watch(
        {[&] { return present; }, [&] { return processor.getExtPortName(); },
         [&](const juce::String& name) { opened.add(name); }},
        [&](const juce::String& text) { said.add(text); }, 60000);
    processor.setExtPortName("Synth");

    struct Step
    {
        const char* name;
        juce::StringArray present;
        const char* choose; // nullptr: the choice stays
        juce::StringArray said;
        juce::StringArray opened;
    } steps[] = {
        {"present", {"Synth", "Other"}, nullptr, {}, {}},
        {"gone", {"Other"}, nullptr, {MidiPortWatch::lostMessage("Synth")}, {}},
        {"still gone", {"Other"}, nullptr, {}, {}},
        {"back", {"Other", "Synth"}, nullptr, {MidiPortWatch::backMessage("Synth")}, {"Synth"}},
        {"gone again", {}, nullptr, {MidiPortWatch::lostMessage("Synth")}, {}},
        {"another chosen", {"Other"}, "Other", {}, {}},
        {"none chosen", {}, "", {}, {}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        present = step.present;
        if (step.choose != nullptr)
            processor.setExtPortName(step.choose);
        said.clear();
        opened.clear();
        watch.check();
        EXPECT_EQ(said, step.said);
        EXPECT_EQ(opened, step.opened);
        if (step.choose == nullptr)
        {
            EXPECT_EQ(processor.getExtPortName(), "Synth");
        }
    }
}
