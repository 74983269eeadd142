#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// Keeps the application on its JACK server: notices when the server stops under it, says so once,
// and opens the same set-up again (ports re-created and connected as at start) when the server
// returns. The processor and its state are never touched, so nothing is lost meanwhile.
class AudioServerWatch : private juce::Timer
{
  public:
    using Notify = std::function<void(const juce::String&)>;

    // Polls every intervalMs on the message thread.
    AudioServerWatch(juce::AudioDeviceManager& devices, Notify notify, int intervalMs = 1500);
    ~AudioServerWatch() override;

    // One poll: notices a server that stopped, or tries the server again while it is away.
    void check();
    bool isWaitingForServer() const { return waiting; }

    static const juce::String lostMessage;
    static const juce::String backMessage;

  private:
    void timerCallback() override { check(); }
    bool serverIsBack();

    juce::AudioDeviceManager& devices;
    Notify notify;
    bool waiting = false;
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
};
