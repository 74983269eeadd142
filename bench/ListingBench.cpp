// Seconds per minute of audio that ludra-convert takes for each listing format, for recordings of 1, 10
// and 30 minutes (or the lengths given as arguments): every listing must grow in proportion to its
// length, so the figures stay flat across a row. A run without a listing is the baseline. Pitch bends
// are on and the notes sway, so the message listings are long.
//   build/bench/ludra_listing_bench [MINUTES...]
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int rate = 44100;

// Minutes of plucked notes with vibrato, two per second, written as 16-bit mono.
bool writeRecording(const juce::File& file, int minutes)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    // The recording is always 44.1 kHz, whatever length is asked for, so each minute is 2,646,000
    // samples.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The stream is released only once the writer exists, because the writer then owns and deletes
    // it; if the writer cannot be made, the unique_ptr still deletes the stream.
    stream.release();
    const int notes[] = {40, 45, 50, 55, 59, 64, 59, 55};
    // Each note is half a second (22050 samples), so 120 notes make a minute.
    std::vector<float> note(size_t(rate / 2));
    // The phase runs on across samples and notes, so the sine has no jumps when the pitch sways or
    // the note changes.
    double phase = 0.0;
    for (int n = 0; n < minutes * 120; ++n)
    {
        // This turns a MIDI note number into Hz: note 40 gives 440 · 2^(−29/12) ≈ 82.4 Hz, and
        // note 64 gives about 329.6 Hz.
        const double hz = 440.0 * std::pow(2.0, (notes[n % 8] - 69) / 12.0);
        for (size_t i = 0; i < note.size(); ++i)
        {
            const double t = double(i) / rate;
            // The pitch sways ±1% at 5 Hz, which keeps the bend messages coming when bends are on.
            const double sway = 1.0 + 0.01 * std::sin(2.0 * M_PI * 5.0 * t);
            phase += 2.0 * M_PI * hz * sway / rate;
            // The note sounds for its first 80% (17640 samples), decaying as exp(−2t), and is
            // silent for the last 4410 samples, so the notes are separate.
            const double envelope = i < note.size() * 8 / 10 ? std::exp(-2.0 * t) : 0.0;
            note[i] = float(0.5 * envelope * std::sin(phase));
        }
        const float* channels[] = {note.data()};
        if (!writer->writeFromFloatArrays(channels, 1, int(note.size())))
            return false;
    }
    return true;
}

double secondsFor(const juce::File& input, const juce::String& listing, const juce::File& out)
{
    // Paths are quoted for the shell; the listing goes to out, and standard error goes to
    // messages.txt beside it.
    const auto command = juce::String("'") + LUDRA_CONVERT_PATH + "' '" + input.getFullPathName() + "' " +
                         listing + " --set bends=1 -q > '" + out.getFullPathName() + "' 2> '" +
                         out.getSiblingFile("messages.txt").getFullPathName() + "'";
    const auto start = std::chrono::steady_clock::now();
    // A failing run gives −1, which shows as a negative figure in its row.
    if (std::system(command.toRawUTF8()) != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char* argv[])
{
    std::vector<int> lengths;
    // A length below 1, or an argument that is not a number (atoi gives 0), becomes one minute.
    for (int i = 1; i < argc; ++i)
        lengths.push_back(std::max(1, std::atoi(argv[i])));
    if (lengths.empty())
        lengths = {1, 10, 30};
    const char* listings[][2] = {{"none", ""},
                                 {"text events", "--events"},
                                 {"text messages", "--messages"},
                                 {"csv events", "--format csv"},
                                 {"csv messages", "--format csv --messages"},
                                 {"json events", "--format json"},
                                 {"json messages", "--format json --messages"},
                                 {"tracker events", "--tracker-events"}};
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    std::printf("seconds per minute of audio\n%-16s", "listing");
    for (const int minutes : lengths)
        std::printf("  %5d min", minutes);
    std::printf("  last/first\n");
    std::vector<juce::File> inputs;
    for (const int minutes : lengths)
    {
        inputs.push_back(folder.getFile().getChildFile(juce::String(minutes) + "min.wav"));
        if (!writeRecording(inputs.back(), minutes))
        {
            std::fprintf(stderr, "cannot write %s\n", inputs.back().getFullPathName().toRawUTF8());
            return 1;
        }
    }
    const auto out = folder.getFile().getChildFile("listing.txt");
    for (const auto& [name, arguments] : listings)
    {
        std::printf("%-16s", name);
        double first = 0.0, last = 0.0;
        for (size_t i = 0; i < lengths.size(); ++i)
        {
            // For example, a 30-minute file converted in 45 s gives 1.5 seconds per minute.
            const double perMinute = secondsFor(inputs[i], arguments, out) / lengths[i];
            std::printf("  %9.3f", perMinute);
            // The output is flushed so that each figure shows as soon as its run ends.
            std::fflush(stdout);
            (i == 0 ? first : last) = perMinute;
        }
        // A ratio near 1.00 means the cost per minute stays flat. For example, 0.9 in the first
        // column and 1.8 in the last gives 2.00. With one length, or a failed first run, it prints
        // 1.00.
        std::printf("  %10.2f\n", lengths.size() > 1 && first > 0.0 ? last / first : 1.0);
    }
    // The folder holds every recording and the listing output, so it is removed as a whole.
    folder.getFile().deleteRecursively();
    return 0;
}
