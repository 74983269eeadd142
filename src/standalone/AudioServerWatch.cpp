#include "standalone/AudioServerWatch.h"

#include <dlfcn.h>

namespace
{
const juce::String jackType{"JACK"};

void ignoreJackMessage(const char*) {}

// The framework loads the JACK library at run time; so is it reached here, and only when it is
// loaded already (no JACK device type, no server to ask).
class JackLibrary
{
  public:
    JackLibrary() : handle(dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD)) {}
    ~JackLibrary()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
    JackLibrary(const JackLibrary&) = delete;
    JackLibrary& operator=(const JackLibrary&) = delete;

    template <typename T> T find(const char* name) const
    {
        if (handle == nullptr)
            return nullptr;
        // A program linked with the library itself holds its own copy of the library's variables,
        // which the library then uses: the global name comes first.
        if (void* global = dlsym(RTLD_DEFAULT, name))
            return reinterpret_cast<T>(global);
        return reinterpret_cast<T>(dlsym(handle, name));
    }

  private:
    void* handle;
};

using MessageFunction = void (*)(const char*);

// Silences one of the library's message functions for a scope and puts back the one it had: a failed
// connection prints several lines, every poll while the server is away.
class QuietMessages
{
  public:
    QuietMessages(const JackLibrary& library, const char* variable, const char* setterName)
        : current(library.find<MessageFunction*>(variable)),
          setter(library.find<void (*)(MessageFunction)>(setterName))
    {
        if (current == nullptr || setter == nullptr)
            return;
        saved = *current;
        setter(ignoreJackMessage);
    }
    ~QuietMessages()
    {
        if (saved != nullptr)
            setter(saved);
    }
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;

  private:
    MessageFunction* current;
    void (*setter)(MessageFunction);
    MessageFunction saved = nullptr;
};
} // namespace

const juce::String AudioServerWatch::lostMessage{
    "The JACK server stopped. Ludra Kova keeps running and reconnects when the server returns."};
const juce::String AudioServerWatch::backMessage{"The JACK server is back: reconnected."};

AudioServerWatch::AudioServerWatch(juce::AudioDeviceManager& deviceManager, Notify notifyUser, int intervalMs)
    : devices(deviceManager), notify(std::move(notifyUser))
{
    startTimer(intervalMs);
}

AudioServerWatch::~AudioServerWatch()
{
    stopTimer();
    if (probe.joinable())
        probe.join();
}

bool AudioServerWatch::serverAnswers()
{
    const JackLibrary library;
    using Open = void* (*)(const char*, int, int*, ...);
    using Close = int (*)(void*);
    const auto open = library.find<Open>("jack_client_open");
    const auto close = library.find<Close>("jack_client_close");
    if (open == nullptr || close == nullptr)
        return false;
    const QuietMessages errors(library, "jack_error_callback", "jack_set_error_function");
    const QuietMessages info(library, "jack_info_callback", "jack_set_info_function");
    constexpr int noStartServer = 0x01; // JackNoStartServer
    int status = 0;
    void* client = open("ludra-kova-probe", noStartServer, &status);
    if (client == nullptr)
        return false;
    close(client);
    return true;
}

void AudioServerWatch::finishProbe()
{
    if (probe.joinable())
        probe.join();
    probeDone = false;
}

void AudioServerWatch::check()
{
    if (!waiting)
    {
        // The framework's JACK device closes itself when the server shuts it down and stays so.
        auto* device = devices.getCurrentAudioDevice();
        if (device == nullptr || device->getTypeName() != jackType || device->isOpen())
            return;
        lostSetup = devices.getAudioDeviceSetup();
        waiting = true;
        // Drops the dead client; the audio callbacks stay registered for the next device.
        devices.closeAudioDevice();
        notify(Event::lost, lostMessage);
        return;
    }
    if (probe.joinable())
    {
        if (!probeDone)
            return; // still asking: the message thread goes on meanwhile
        finishProbe();
        if (probeAnswered)
        {
            reopen();
            return;
        }
    }
    probe = std::thread(
        [this, ask = probeServer]
        {
            probeAnswered = ask();
            probeDone = true;
        });
}

void AudioServerWatch::reopen()
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == jackType)
            type->scanForDevices(); // the server's ports as they are now
    if (devices.getCurrentAudioDeviceType() != jackType)
        devices.setCurrentAudioDeviceType(jackType, false);
    // Not as a new choice: the stored set-up stays what the user chose.
    const auto error = devices.setAudioDeviceSetup(lostSetup, false);
    auto* device = devices.getCurrentAudioDevice();
    if (error.isNotEmpty() || device == nullptr || !device->isOpen())
        return; // the server went again in between: the next poll asks anew
    waiting = false;
    notify(Event::back, backMessage);
}
