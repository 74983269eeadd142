#include "standalone/AudioServerWatch.h"

#include <dlfcn.h>

namespace
{
const juce::String jackType{"JACK"};

void ignoreJackMessage(const char*) {}

// The JACK library prints a few lines for every connection that fails; polls while the server is
// away would fill the terminal with them. The framework loads the library at run time, so its
// setters are looked up the same way.
void quietenJackLibrary()
{
    void* library = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr)
        return;
    using Setter = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<Setter>(dlsym(library, name)))
            set(ignoreJackMessage);
    dlclose(library);
}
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
        quietenJackLibrary();
        notify(lostMessage);
        return;
    }
    if (!serverIsBack())
        return;
    if (devices.getCurrentAudioDeviceType() != jackType)
        devices.setCurrentAudioDeviceType(jackType, false);
    // Not as a new choice: the stored set-up stays what the user chose.
    const auto error = devices.setAudioDeviceSetup(lostSetup, false);
    auto* device = devices.getCurrentAudioDevice();
    if (error.isNotEmpty() || device == nullptr || !device->isOpen())
        return;
    waiting = false;
    notify(backMessage);
}

bool AudioServerWatch::serverIsBack()
{
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != jackType)
            continue;
        // Opens a short-lived client: it fails at once while no server runs.
        type->scanForDevices();
        return !type->getDeviceNames(false).isEmpty() || !type->getDeviceNames(true).isEmpty();
    }
    return false;
}
