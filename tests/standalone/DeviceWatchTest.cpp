#include "engine/LudraAudioProcessor.h"
#include "standalone/AudioServerWatch.h"
#include "standalone/MidiPortWatch.h"
#include "standalone/StandaloneWrapper.h"

#include "ApplicationOnJack.h"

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
} // namespace

// The server stops under the running application and comes back: the application says so once,
// keeps its processor and settings, and plays again on the returned server with the same ports
// connected the same way.
class AudioServerOnJack : public ApplicationOnJack
{
};

TEST_F(AudioServerOnJack, TheApplicationReconnectsWhenTheServerReturns)
{
    auto& holder = onJack->holder;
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
    std::vector<AudioServerWatch::Event> events;
    AudioServerWatch watch(
        holder.deviceManager,
        [&](AudioServerWatch::Event event, const juce::String& text)
        {
            events.push_back(event);
            said.add(text);
        },
        100);

    server.stop();
    ASSERT_TRUE(pumpUntil([&] { return watch.isWaitingForServer(); }, 20)) << "the loss went unnoticed";
    // Polls while the server is away say nothing more.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1000);
    EXPECT_EQ(said, juce::StringArray(AudioServerWatch::lostMessage));

    // The question runs beside the message thread: polls come back while it is still open.
    {
        juce::WaitableEvent release;
        std::atomic<int> asked{0};
        std::atomic<bool> answered{false};
        watch.probeServer = [&]
        {
            asked.fetch_add(1);
            release.wait(20000); // bounded; a poll that waited would return only after it
            answered = true;
            return false;
        };
        ASSERT_TRUE(pumpUntil([&] { return asked.load() > 0; }, 20)) << "the server was not asked for";
        for (int i = 0; i < 3; ++i)
            watch.check();
        EXPECT_FALSE(answered.load()) << "a poll waited for the answer";
        release.signal();
        watch.probeServer = AudioServerWatch::serverAnswers;
        ASSERT_TRUE(pumpUntil([&] { return answered.load(); }, 20));
    }

    ASSERT_TRUE(server.start()) << "jackd did not start again";
    const int before = counter.blocks.load();
    ASSERT_TRUE(
        pumpUntil([&] { return !watch.isWaitingForServer() && counter.blocks.load() > before + 10; }, 30))
        << "no audio after the server returned";
    EXPECT_EQ(said, juce::StringArray(AudioServerWatch::lostMessage, AudioServerWatch::backMessage));
    EXPECT_EQ(events, (std::vector<AudioServerWatch::Event>{AudioServerWatch::Event::lost,
                                                            AudioServerWatch::Event::back}));
    EXPECT_EQ(JackServer::connectionsOf(client), connected);
    EXPECT_EQ(holder.processor.get(), processor);
    EXPECT_EQ(parameter.getValue(), kept);

    holder.deviceManager.removeAudioCallback(&counter);
}

namespace
{
std::atomic<int> ownErrors{0};
extern "C" void countOwnError(const char*)
{
    ownErrors.fetch_add(1);
}
} // namespace

// Asking for a server that is not there prints nothing, and leaves the JACK library's error and info
// output as it found it: the framework's own messages are not silenced for the rest of the run.
TEST(AudioServer, AskingForTheServerLeavesJacksOutputAsItWas)
{
    if (!JackServer::available())
        GTEST_SKIP() << "jackd is missing (bash tools/install-deps.sh)";
    JackServer server; // names a server of the test's own, which does not run
    const auto errorBefore = jack_error_callback;
    const auto infoBefore = jack_info_callback;
    jack_set_error_function(countOwnError);
    jack_set_info_function(countOwnError);

    EXPECT_FALSE(AudioServerWatch::serverAnswers());
    EXPECT_EQ(ownErrors.load(), 0) << "the probe's failure was printed";
    EXPECT_EQ(jack_error_callback, countOwnError);
    EXPECT_EQ(jack_info_callback, countOwnError);
    jack_client_close(jack_client_open("ludra-test-nothing", JackNoStartServer, nullptr));
    EXPECT_GT(ownErrors.load(), 0) << "JACK's own errors no longer reach its error function";

    jack_set_error_function(errorBefore);
    jack_set_info_function(infoBefore);
}

// The chosen MIDI output disappears and returns: said once each way, opened again by its name, and
// the choice kept meanwhile. Another choice while it is gone ends the wait without a word.
TEST(MidiPort, TheChosenOutputIsOpenedAgainWhenItReturns)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("presets");
    LudraAudioProcessor processor(LudraAudioProcessor::DevicePorts::none, folder);
    juce::StringArray present{"Synth", "Other"}, opened, said;
    bool opens = true;
    MidiPortWatch watch(
        {[&] { return present; }, [&] { return processor.getExtPortName(); },
         [&](const juce::String& name)
         {
             opened.add(name);
             return opens;
         }},
        [&](const juce::String& text) { said.add(text); }, 60000);
    processor.setExtPortName("Synth");

    struct Step
    {
        const char* name;
        juce::StringArray present;
        const char* choose; // nullptr: the choice stays
        juce::StringArray said;
        juce::StringArray opened;
        bool opens = true; // whether opening the port works at this step
    } steps[] = {
        {"present", {"Synth", "Other"}, nullptr, {}, {}},
        {"gone", {"Other"}, nullptr, {MidiPortWatch::lostMessage("Synth")}, {}},
        {"still gone", {"Other"}, nullptr, {}, {}},
        {"listed, but it does not open yet", {"Other", "Synth"}, nullptr, {}, {"Synth"}, false},
        {"back", {"Other", "Synth"}, nullptr, {MidiPortWatch::backMessage("Synth")}, {"Synth"}},
        {"open", {"Other", "Synth"}, nullptr, {}, {}},
        {"gone again", {}, nullptr, {MidiPortWatch::lostMessage("Synth")}, {}},
        {"another chosen", {"Other"}, "Other", {}, {}},
        {"none chosen", {}, "", {}, {}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        present = step.present;
        opens = step.opens;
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
