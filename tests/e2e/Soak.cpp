// ludra_soak SECONDS INPUT.wav NOTES_PER_LOOP: the application's shell and processor on a running JACK
// server for a long time (tools/soak.sh starts the server). The input is played into the application
// in a loop while a driver thread changes parameters and loads presets; every ten seconds and at the
// end it reports the notes sent against what the converter finds in the same loops, the resident
// memory, the device's xruns and the CPU. Fails on a fault: no audio, the device lost, no notes,
// memory still growing after warm-up.
#include "ProcessorTestAccess.h"
#include "presets/PresetManager.h"
#include "standalone/StandaloneWrapper.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
// Counts the note-ons the backend hands to its virtual destination; isNoteOn(false) leaves out
// note-ons with velocity 0, so only sounding notes count. The counter is an atomic owned by main,
// because the report loop reads it while send runs wherever the backend calls it.
struct NoteCounter : MIDI_Backend::Destination
{
    explicit NoteCounter(std::atomic<long>& count) : count(count) {}
    void send(const juce::MidiMessage& message) override
    {
        if (message.isNoteOn(false))
            count.fetch_add(1);
    }
    std::atomic<long>& count;
};

// A JACK client of its own that plays the input into the application over and over.
struct Player
{
    std::vector<float> input;
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    // Total frames written since activation; main divides it by the input length to count whole
    // loops, reading it from its own thread.
    std::atomic<long long> played{0};

    // JACK process callback: fills the n output frames from the input, wrapping at its end, and
    // carries the position in played from call to call. The input must not be empty, which main
    // checks before activation. Example: 1000 input frames, played 1900, n 256: frames 900 to 999
    // and then 0 to 155 are written, and played becomes 2156.
    static int process(jack_nframes_t n, void* arg)
    {
        auto& p = *static_cast<Player*>(arg);
        auto* out = static_cast<float*>(jack_port_get_buffer(p.out, n));
        const auto size = (long long)p.input.size();
        long long at = p.played.load();
        for (jack_nframes_t i = 0; i < n; ++i, ++at)
            out[i] = p.input[size_t(at % size)];
        p.played.store(at);
        return 0;
    }
};

// Resident memory in KiB: the second field of /proc/self/statm counts resident pages, scaled here
// by the page size. With 4096-byte pages, 25000 pages give 100000 KiB. Returns 0 if the file can't
// be opened or parsed.
long residentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// User plus system CPU time of the whole process, all threads included, in seconds; 2 s 600000 µs
// user and 1 s 500000 µs system give 4.1.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for condition by running the JUCE message loop in 100 ms slices, at most seconds × 10 of
// them, so queued message-thread work goes on while waiting. Returns the condition as it stands
// after the last slice.
bool pump(const std::function<bool()>& condition, int seconds)
{
    for (int i = 0; i < seconds * 10 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    return condition();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: ludra_soak SECONDS INPUT.wav NOTES_PER_LOOP\n");
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    const double notesPerLoop = std::atof(argv[3]);
    // Sets up the message manager that pump and the report loop dispatch; declared before the
    // player and the holder, it outlives them.
    juce::ScopedJuceInitialiser_GUI juce;

    Player player;
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(argv[2])));
        // An unreadable or empty file is refused here, which also keeps Player::process from
        // taking a remainder by zero.
        if (reader == nullptr || reader->lengthInSamples <= 0)
        {
            std::fprintf(stderr, "ludra_soak: cannot read %s\n", argv[2]);
            return 2;
        }
        // Only the reader's left channel is read into the one-channel buffer that gets looped.
        juce::AudioBuffer<float> buffer(1, int(reader->lengthInSamples));
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
        player.input.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
    }

    // shouldMuteInput false keeps the live input unmuted, and the audioSetup XML asks for the JACK
    // device with its system ports on both sides.
    juce::PropertySet settings;
    settings.setValue("shouldMuteInput", false);
    settings.setValue("audioSetup",
                      juce::parseXML("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                     "audioInputDeviceName=\"system\"/>")
                          .get());
    // false: the holder does not take ownership of settings, a local declared before it that
    // outlives it.
    juce::StandalonePluginHolder holder(&settings, false);
    auto* processor = dynamic_cast<LudraAudioProcessor*>(holder.processor.get());
    auto* device = holder.deviceManager.getCurrentAudioDevice();
    if (processor == nullptr || device == nullptr || !device->isOpen())
    {
        std::fprintf(stderr, "ludra_soak: no JACK device\n");
        return 1;
    }
    std::atomic<long> notes{0};
    // From here, each note-on the backend sends adds one to notes; the destination is cleared
    // again at the end of main, before notes goes out of scope.
    ProcessorTestAccess::midiBackend(*processor).setVirtualDestination(std::make_unique<NoteCounter>(notes));
    // Two presets that differ in what never changes how many notes there are.
    for (int slot : {1, 2})
    {
        // Slot 1 stores a velocity limit of 100 and slot 2 one of 110.
        processor->setParameterValue(ParameterSet::velocityLimit, float(90 + slot * 10));
        if (processor->presets().saveAs("Soak " + juce::String(slot), slot).failed())
            return 1;
    }

    // With JackNoStartServer the client fails to open, instead of starting a server, when none is
    // running.
    player.client = jack_client_open("ludra-soak-play", JackNoStartServer, nullptr);
    if (player.client == nullptr)
        return 1;
    player.out = jack_port_register(player.client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // The callback is set before activation, as JACK requires, and receives the Player through its
    // argument.
    jack_set_process_callback(player.client, Player::process, &player);
    jack_activate(player.client);
    const std::string appIn = std::string(JUCE_JACK_CLIENT_NAME) + ":in_1";
    // Waits up to 60 s for the application's port to appear, then connects the player's output to
    // it; either failure ends the run with status 1.
    if (!pump([&] { return jack_port_by_name(player.client, appIn.c_str()) != nullptr; }, 60) ||
        jack_connect(player.client, "ludra-soak-play:out", appIn.c_str()) != 0)
    {
        std::fprintf(stderr, "ludra_soak: cannot connect to %s\n", appIn.c_str());
        return 1;
    }

    // The driver: a parameter change every quarter second (velocity limit, bend range, the
    // instrument: none changes how many notes are played; a transposition would end and start the
    // sounding note again), a preset load every five seconds.
    std::atomic<bool> stop{false};
    std::thread driver(
        [&]
        {
            // Fixed seed: every run makes the same sequence of parameter choices.
            std::mt19937 random(7);
            const int changed[] = {ParameterSet::velocityLimit, ParameterSet::pitchBendRange,
                                   ParameterSet::synthSound};
            for (int tick = 0; !stop.load(); ++tick)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                auto& parameter = processor->parameter(changed[random() % 3]);
                // The upper half: a velocity limit of 0 would silence the notes.
                parameter.setValueNotifyingHost(0.5f + float(random() % 501) / 1000.0f);
                // Every twentieth tick, about every five seconds, a preset load is queued on the
                // message thread. The slot alternates: tick 19 gives 19 / 20 = 0 and slot 1, tick
                // 39 gives slot 2, and tick 59 gives slot 1 again.
                if (tick % 20 == 19)
                    juce::MessageManager::callAsync(
                        [processor, slot = 1 + (tick / 20) % 2]
                        { processor->presets().load("Soak " + juce::String(slot)); });
            }
        });

    const auto start = std::chrono::steady_clock::now();
    // Warm-up is a quarter of the run, capped at 60 s: 120 s gives 30 and 600 s gives 60.
    const double warmUp = std::min(60.0, seconds / 4.0);
    long warmRss = 0, peakAfterWarmUp = 0;
    double warmCpu = 0.0;
    bool fault = false;
    std::printf("seconds  loops  notes  expected  rss_kib  xruns  cpu%%  device_load%%\n");
    for (int reported = 0;;)
    {
        // Each pass runs the message loop for 200 ms, which also carries out the preset loads the
        // driver queues.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The first pass past warm-up takes the memory and CPU baselines; warmRss 0 marks them as
        // not yet taken, so a 0 from residentKiB is retried on the next pass.
        if (warmRss == 0 && elapsed >= warmUp)
        {
            warmRss = residentKiB();
            warmCpu = cpuSeconds();
        }
        if (warmRss != 0)
            peakAfterWarmUp = std::max(peakAfterWarmUp, residentKiB());
        const bool last = elapsed >= seconds;
        // One row per new ten-second mark, and always one at the end: at 20.1 s with reported 1,
        // int(20.1 / 10) = 2 prints a row and sets reported to 2.
        if (int(elapsed / 10) > reported || last)
        {
            reported = int(elapsed / 10);
            // Fetched again at each report so that a device the manager no longer holds shows as
            // null.
            device = holder.deviceManager.getCurrentAudioDevice();
            // Whole loops only: 2.7 passes through the input count as 2.
            const long long loops = player.played.load() / (long long)player.input.size();
            // Here the CPU column spans the whole run from the start, not only the time after
            // warm-up.
            std::printf("%7.0f  %5lld  %5ld  %8.0f  %7ld  %5d  %4.0f  %5.1f\n", elapsed, loops, notes.load(),
                        double(loops) * notesPerLoop, residentKiB(),
                        device != nullptr ? device->getXRunCount() : -1, 100.0 * cpuSeconds() / elapsed,
                        100.0 * holder.deviceManager.getCpuUsage());
            std::fflush(stdout);
            if (device == nullptr || !device->isOpen())
            {
                std::printf("FAULT: the audio device closed\n");
                fault = true;
                break;
            }
        }
        // The report branch above always runs on the last pass and leaves the loop if the device
        // is gone, so device is non-null in this block.
        if (last)
        {
            const long long loops = player.played.load() / (long long)player.input.size();
            const double expected = double(loops) * notesPerLoop;
            const double afterWarmUp = elapsed - warmUp;
            std::printf("notes: %ld sent, %.0f in %lld whole loops by the converter (%.3f)\n", notes.load(),
                        expected, loops, expected > 0 ? double(notes.load()) / expected : 0.0);
            std::printf("resident memory: %ld KiB after warm-up (%.0f s), peak %ld KiB after (+%ld KiB)\n",
                        warmRss, warmUp, peakAfterWarmUp, peakAfterWarmUp - warmRss);
            std::printf("xruns: %d; CPU: %.1f %% of one core after warm-up\n", device->getXRunCount(),
                        afterWarmUp > 0 ? 100.0 * (cpuSeconds() - warmCpu) / afterWarmUp : 0.0);
            // Fails when not one whole loop was played or no note reached the counter.
            if (loops == 0 || notes.load() == 0)
            {
                std::printf("FAULT: no audio went through the application\n");
                fault = true;
            }
            // Flat after warm-up: allocator noise only.
            if (peakAfterWarmUp - warmRss > 32 * 1024)
            {
                // The limit is 32 × 1024 KiB, that is 32 MiB, above the warm-up sample.
                std::printf("FAULT: resident memory grew by %ld KiB after warm-up\n",
                            peakAfterWarmUp - warmRss);
                fault = true;
            }
            break;
        }
    }
    // The driver is stopped and joined before teardown so it no longer touches the processor; the
    // player is deactivated before its client is closed.
    stop.store(true);
    driver.join();
    jack_deactivate(player.client);
    jack_client_close(player.client);
    ProcessorTestAccess::midiBackend(*processor).setVirtualDestination(nullptr);
    return fault ? 1 : 0;
}
