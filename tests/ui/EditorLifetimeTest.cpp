#include "EditorFixture.h"
#include "Signals.h"

#include <atomic>
#include <thread>

namespace
{
// Plays a signal into the processor on its own thread, as the audio device does: each block under the
// processor's callback lock.
struct AudioThread
{
    explicit AudioThread(LudraAudioProcessor& p) : processor(p)
    {
        processor.setRateAndBufferSizeDetails(44100, 256);
        processor.prepareToPlay(44100, 256);
        thread = std::thread([this] { run(); });
    }
    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    void run()
    {
        const auto signal = signals::clearNotes(44100);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        size_t pos = 0;
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, signal.data() + pos, 256);
            // Now and then a full-scale sample, so the overload path runs too.
            if ((pos / 256) % 50 == 0)
                buffer.setSample(0, 0, 1.0f);
            midi.clear();
            {
                const juce::ScopedLock lock(processor.getCallbackLock());
                processor.processBlock(buffer, midi);
            }
            pos = pos + 512 < signal.size() ? pos + 256 : 0;
            ++blocks;
        }
    }

    LudraAudioProcessor& processor;
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread thread;
};
} // namespace

using EditorLifetime = EditorFixture;

TEST_F(EditorLifetime, OpensAndClosesAHundredTimesWhileAudioRuns)
{
    close();
    AudioThread audio(processor());
    int calibrations = 0;
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        open();
        ASSERT_NE(editor, nullptr);
        // A calibration now and then: its news is posted from the audio thread while editors come and go.
        if (cycle % 10 == 0 && processor().getCalibrationState() == AutoSetupState::Ready)
        {
            ProcessorLink(processor()).startCalibration();
            ++calibrations;
        }
        main().setActiveView(cycle % 4);
        conversion().setPage(cycle % 3);
        tick(3);
        pump();
        conversion().getGainKnob().setValue(0.5 + 0.004 * cycle, juce::sendNotificationSync);
        (void)snapshot();
        close();
        if (cycle % 2 == 0)
            pump(); // sometimes news arrives with no editor at all
    }
    const int blocksDuring = audio.blocks.load();
    EXPECT_GT(blocksDuring, 100);
    EXPECT_GT(calibrations, 0);
    pump();
}
