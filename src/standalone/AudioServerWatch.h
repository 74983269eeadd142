#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <thread>

// Keeps the application on its JACK server: notices when the server stops under it, says so once,
// and opens the same set-up again (ports re-created and connected as at start) when the server
// returns. The processor and its state are never touched, so nothing is lost meanwhile.
class AudioServerWatch : private juce::Timer
{
  public:
    enum class Event
    {
        lost,
        back
    };
    using Notify = std::function<void(Event, const juce::String&)>;

    // Polls every intervalMs on the message thread.
    AudioServerWatch(juce::AudioDeviceManager& devices, Notify notify, int intervalMs = 1500);
    ~AudioServerWatch() override;

    // One poll: notices a server that stopped; while it is away, asks on a thread of its own whether it
    // is back (a connection attempt can take seconds) and reopens the set-up once it answered.
    void check();
    bool isWaitingForServer() const { return waiting; }

    // Whether a JACK server takes a client now. Any thread; the JACK library's own error and info
    // output is silenced for the attempt only.
    static bool serverAnswers();
    // What check() asks on its thread; serverAnswers unless a test puts another question.
    std::function<bool()> probeServer = serverAnswers;

    static const juce::String lostMessage;
    static const juce::String backMessage;

  private:
    void timerCallback() override { check(); }
    void reopen();
    void finishProbe();

    juce::AudioDeviceManager& devices;
    Notify notify;
    bool waiting = false;
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;

    std::thread probe;
    std::atomic<bool> probeDone{false};
    std::atomic<bool> probeAnswered{false};
};
