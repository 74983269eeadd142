// Malformed and unusual audio files given to ludra-convert: each is refused in one line or converted as
// far as its data goes, with a warning, and never hangs.
#include "ConvertRun.h"
#include "InputAudio.h"
#include "Signals.h"
#include "StallWatch.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace convertrun;

// Turns a hex string into the file's bytes and returns whether writing worked. When the decoded
// block is empty, the file is deleted and created again, so an empty file exists for the case.
bool writeHex(const juce::File& file, const char* hex)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString(hex);
    if (bytes.isEmpty())
        return file.deleteFile() && file.create();
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

// A 16-bit mono WAV whose header is then patched; the samples keep their 16-bit containers.
juce::MemoryBlock sixteenBitWav(const std::vector<float>& samples, int rate)
{
    // Writes a canonical 44-byte header with JUCE's little-endian writes: the RIFF size, then
    // "WAVE", then a 16-byte fmt chunk (format tag 1 for PCM, one channel, the rate, a byte rate
    // of rate × 2, block align 2, 16 bits), then the data chunk. Samples are scaled by 32767 and
    // clamped, so 0.5 becomes 16383.
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    // The RIFF size is the file length minus 8: 36 header bytes after the field plus two bytes per
    // sample, so 2036 for 1000 samples.
    out.writeInt(int(36 + samples.size() * 2));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1);
    out.writeShort(1);
    out.writeInt(rate);
    out.writeInt(rate * 2);
    out.writeShort(2);
    out.writeShort(16);
    out.write("data", 4);
    out.writeInt(int(samples.size() * 2));
    for (const float x : samples)
        out.writeShort(short(juce::jlimit(-32767.0f, 32767.0f, x * 32767.0f)));
    return out.getMemoryBlock();
}

// These are offsets in the header written above: the format tag sits at 20, after the 12 RIFF
// bytes and the 8-byte fmt chunk header. Channels follow at 22, the rate at 24, the byte rate at
// 28, block align at 32 and bits per sample at 34.
constexpr size_t bitsOffset = 34;
constexpr size_t formatTagOffset = 20;
} // namespace

TEST(ConvertInput, MalformedFilesAreRefusedOrWarnedQuickly)
{
    TempFolder temp;
    // Each case goes through the converter and is then decoded directly with InputAudio; the two
    // must agree on whether the file is readable.
    struct Case
    {
        const char* name;
        const char* hex;
        int frames; // decoded; -1: refused with one line
        const char* mentions;
    } cases[] = {
        {"hours.wav",
         "524946462600000057415645666d7420100000000100010044ac0000885801000200100064617461feffff7f0000", 1,
         "truncated"},
        {"channels.wav",
         "524946462400000057415645666d7420100000000100410b44ac00008852250f821610006461746182160000", -1,
         "channels"},
        {"list.wav",
         "524946463200000057415645666d7420100000000100010044ac00008858010002001000646174610200000000004c49"
         "5354f0ffff7f6164746c",
         1, "notes found"},
        {"rf64.wav",
         "52463634ffffffff57415645647336341c00000050000000000000000000000000000080000000000000000000000000"
         "666d7420100000000100010044ac0000885801000200100064617461ffffffff",
         -1, "no audio"},
        {"nodata.wav", "524946461c00000057415645666d7420100000000100010044ac00008858010002001000", -1,
         "no audio data"},
        {"rf64max.wav",
         "52463634ffffffff57415645647336341c0000005000000000000000ffffffffffffff7f00000000000000000000000066"
         "6d7420100000000100010044ac0000885801000200100064617461ffffffff00000000",
         2, "truncated"},
        {"mask.wav",
         "524946464000000057415645666d742028000000feff010044ac00008858010002001000160010000000008001000000"
         "00001000800000aa00389b71646174610400000000000000",
         2, "notes found"},
        {"empty.wav", "", -1, "not a readable audio file"},
        // A LIST chunk far longer than the file, holding an "adtl" list with a sub-chunk whose size
        // wraps: the decoder's own walk of it never ended. Only the format and the data reach it now.
        {"adtl-loop.wav",
         "524946464400000057415645666d7420100000000100010044ac000088580100020010006461746104000000000000004c4"
         "953"
         "54f0ffff7f6164746c61626364f8ffffff7878787878787878",
         2, "notes found"},
        {"list-first.wav",
         "524946463400000057415645666d7420100000000100010044ac000088580100020010004c495354f0ffff7f6164746c646"
         "1"
         "74610400000000000000",
         -1, "'LIST' chunk declares 2147483632 bytes"},
        {"appl.aiff",
         "464f524d0000003e41494646434f4d4d000000120001000000020010400eac440000000000004150504c7ffffff06162636"
         "4"
         "53534e440000000c000000000000000000000000",
         -1, "'APPL' chunk declares"},
        {"rate0.aiff",
         "464f524d0000003241494646434f4d4d000000120001000000020010000000000000000000005353"
         "4e440000000c000000000000000010002000",
         -1, "sample rate of 0"},
        // An empty data chunk, then a LIST chunk: nothing to decode, not a stream to read to the end.
        {"empty-data.wav",
         "524946464600000057415645666d7420100000000100010044ac0000885801000200100064617461000000004c4953541a"
         "000000494e464f495346540e0000006c756472612d636f6e7665727400",
         -1, "holds no audio"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = temp / c.name;
        const auto mid = temp / "out.mid";
        ASSERT_TRUE(writeHex(input, c.hex));
        const auto r = convertWithin({input.getFullPathName(), "-o", mid.getFullPathName()}, 10000);
        // A status of -2 from convertWithin is reported as a hang.
        ASSERT_NE(r.status, -2) << "hangs";
        EXPECT_TRUE(r.output.contains(c.mentions)) << r.output;
        // A decodable case must succeed and write a small MIDI file. A refused case must exit with
        // 1, print a single line and leave no MIDI file behind.
        if (c.frames >= 0)
        {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_LT(mid.getSize(), 1000);
        }
        else
        {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(juce::StringArray::fromLines(r.output.trim()).size(), 1) << r.output;
            EXPECT_FALSE(mid.exists());
        }
        // Removed so that the next case's check that no file exists is not met by this case's
        // output.
        mid.deleteFile();

        // What is decoded, frame by frame: no other chunk's bytes are read as audio.
        InputAudio audio;
        juce::String error;
        // The same file is decoded without the converter, in 64-frame reads until readMono returns
        // 0 or less. A refused file fails to open and reads nothing, so zero frames are expected
        // for it.
        const bool opened = audio.open(input.getFullPathName(), error);
        EXPECT_EQ(opened, c.frames >= 0) << error;
        int frames = 0;
        float block[64];
        for (int got; opened && (got = audio.readMono(block, 64)) > 0;)
            frames += got;
        EXPECT_EQ(frames, std::max(c.frames, 0));
    }
}

TEST(ConvertInput, OddBitDepthsDecodeAsTheirContainersAndFloatTagsMustMatch)
{
    TempFolder temp;
    const int rate = 44100;
    const auto pcm = sixteenBitWav(signals::phrase({45, 52}, 0.3, 0.2, rate, 0.5f), rate);

    // A declared depth below the container's keeps the samples in its top bits: the same notes.
    for (const int bits : {16, 9, 12, 15})
    {
        SCOPED_TRACE(bits);
        auto bytes = pcm;
        // 16 is the unchanged control; 9, 12 and 15 declare fewer bits than the 16-bit containers
        // hold.
        static_cast<char*>(bytes.getData())[bitsOffset] = char(bits);
        const auto input = temp / "odd.wav";
        input.replaceWithData(bytes.getData(), bytes.getSize());
        const auto r = convertWithin({input.getFullPathName(), "--events"}, 10000);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.output.contains("2 notes found")) << r.output;
    }

    // The float format tag on 16-bit data can't be read as floats: refused, not decoded as noise.
    auto bytes = pcm;
    // Tag 3 is the IEEE float tag of a WAV fmt chunk, here left on 16-bit samples.
    static_cast<char*>(bytes.getData())[formatTagOffset] = 3;
    const auto input = temp / "float16.wav";
    input.replaceWithData(bytes.getData(), bytes.getSize());
    const auto r = convertWithin({input.getFullPathName(), "--events"}, 10000);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(juce::StringArray::fromLines(r.output.trim()).size(), 1) << r.output;
}

TEST(ConvertInput, ATruncatedFileIsConvertedAsFarAsItGoesWithAWarning)
{
    TempFolder temp;
    const int rate = 44100;
    const auto full = sixteenBitWav(signals::phrase({45, 52, 57}, 0.3, 0.2, rate, 0.5f), rate);
    // Cut in the second note's gap: two notes remain.
    const auto cut = temp / "cut.wav";
    // Keeps the 44-byte header plus 0.9 s of 16-bit samples, 44 + 39690 × 2 = 79424 bytes, while
    // the header still declares the whole phrase; hence the truncation warning and the 0.900 s in
    // the report.
    cut.replaceWithData(full.getData(), 44 + size_t(0.9 * rate) * 2);
    const auto r = convertWithin({cut.getFullPathName(), "--events"}, 10000);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.output.contains("warning")) << r.output;
    EXPECT_TRUE(r.output.contains("truncated")) << r.output;
    EXPECT_TRUE(r.output.contains("2 notes found in 0.900 s")) << r.output;
}

TEST(ConvertInput, SampleRatesOutsideTheTrackersRangeAreRefused)
{
    TempFolder temp;
    for (const int rate : {0, 4000, 400000})
    {
        SCOPED_TRACE(rate);
        // Silence with a valid header; only the rate field is overwritten afterwards.
        auto bytes = sixteenBitWav(std::vector<float>(1000, 0.0f), 44100);
        auto* data = static_cast<juce::uint8*>(bytes.getData());
        // Writes the rate little-endian into bytes 24 to 27, so 4000 = 0x0FA0 gives A0 0F 00 00;
        // the byte rate field keeps 44100 × 2.
        for (int b = 0; b < 4; ++b)
            data[24 + b] = juce::uint8(rate >> (8 * b));
        const auto input = temp / "rate.wav";
        input.replaceWithData(bytes.getData(), bytes.getSize());
        const auto r = convertWithin({input.getFullPathName(), "--events"}, 10000);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.output.contains("sample rate")) << r.output;
        EXPECT_TRUE(r.output.contains("'" + input.getFullPathName() + "'")) << r.output;
    }
}

TEST(ConvertInput, PipesAreReadAsStandardInputIs)
{
    TempFolder temp;
    const auto input = temp / "in.wav";
    ASSERT_TRUE(writeWav(input, signals::phrase({45, 52, 57}, 0.3, 0.2, 44100, 0.5f), 44100));
    const auto fifo = temp / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto in = quoted(input);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(input.loadFileAsData(bytes));
    auto* header = static_cast<char*>(bytes.getData());
    // Looks for the data chunk id within the first 200 bytes; the assertion stops the test if it
    // is not there.
    const auto* data = std::search(header, header + 200, "data", "data" + 4);
    ASSERT_NE(data, header + 200);
    // Zeroes the RIFF size at bytes 4 to 7 and the four size bytes that follow the data id.
    std::fill(header + 4, header + 8, 0);
    std::fill(header + (data - header) + 4, header + (data - header) + 8, 0);
    const auto zeroLengths = temp / "zero.wav";
    ASSERT_TRUE(zeroLengths.replaceWithData(bytes.getData(), bytes.getSize()));
    struct Case
    {
        const char* what;
        juce::String command;
        const char* mentions;
    } cases[] = {
        {"standard input", "\"$CONVERT\" - --events < " + in, "3 notes found"},
        // Opened read-write, the pipe never waits for a reader; the writer gives up if none comes.
        {"a named pipe",
         "timeout 20 cat " + in + " 1<>" + quoted(fifo) + " 2>/dev/null & \"$CONVERT\" " + quoted(fifo) +
             " --events",
         "3 notes found"},
        {"a process substitution", "bash -c '\"$0\" <(cat \"$1\") --events' \"$CONVERT\" " + in,
         "3 notes found"},
        {"/dev/stdin", "cat " + in + " | \"$CONVERT\" /dev/stdin --events", "3 notes found"},
        // A writer that could not seek back left the lengths 0: the data runs to the pipe's end.
        {"zero lengths", "cat " + quoted(zeroLengths) + " | \"$CONVERT\" - --events", "3 notes found"},
        {"streamed audio",
         "\"$CONVERT\" " + in + " --audio - --set synthSound=1 | \"$CONVERT\" /dev/stdin --events",
         "notes found"},
    };
    // Each command runs through shell and must exit with 0 and report notes; the streamed-audio
    // case checks only that notes were found, without a count.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto r = shell(c.command);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.output.contains(c.mentions)) << r.output;
    }
}

TEST(ConvertInput, APathThatNamesNoRecordingIsRefusedForWhatItIs)
{
    TempFolder temp;
    const auto loop = temp / "loop.wav", back = temp / "back.wav", dangling = temp / "dangling.wav";
    // loop and back point at each other, so resolving either never ends; dangling points at a
    // relative name that does not exist.
    ASSERT_EQ(::symlink(back.getFullPathName().toRawUTF8(), loop.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink(loop.getFullPathName().toRawUTF8(), back.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink("gone.wav", dangling.getFullPathName().toRawUTF8()), 0);
    struct Case
    {
        juce::File path;
        const char* mentions;
    };
    // Each path must be refused with exit status 1 and exactly one line naming the path and the
    // reason.
    std::vector<Case> cases{{temp / "missing.wav", "no such file"},
                            {dangling, "no such file"},
                            {loop, "its symbolic links form a loop"},
                            {temp.dir.getFile(), "it is a folder"}};
    // A terminal would be read until someone typed an end (where the system has pseudo-terminals).
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    // posix_openpt opens the master side, and after grantpt and unlockpt, ptsname names the
    // terminal device handed to the converter. If any step fails, the terminal case is not added.
    if (terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0)
        cases.push_back({juce::File(::ptsname(terminal)), "it is a terminal"});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path.getFullPathName());
        const auto r = convertWithin({c.path.getFullPathName(), "--events"}, 10000);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.output.contains("cannot read '" + c.path.getFullPathName() + "': " + c.mentions))
            << r.output;
        EXPECT_EQ(juce::StringArray::fromLines(r.output.trim()).size(), 1) << r.output;
    }
    // Only the master descriptor is closed, and it is open only when posix_openpt succeeded.
    if (terminal >= 0)
        ::close(terminal);
}

TEST(ConvertInput, ChunksAreCountedAndAStalledDecodeEnds)
{
    TempFolder temp;
    const auto mid = temp / "out.mid";

    // Thousands of empty chunks before the data: refused before any decoder walks them.
    auto bytes = sixteenBitWav(std::vector<float>(100, 0.0f), 44100);
    juce::MemoryOutputStream many;
    many.write(bytes.getData(), 36);
    // 5000 chunks of 8 bytes each, an id plus a zero size, which is more than the 4096 the
    // expected refusal names.
    for (int i = 0; i < 5000; ++i)
    {
        many.write("JUNK", 4);
        many.writeInt(0);
    }
    many.write(static_cast<const char*>(bytes.getData()) + 36, bytes.getSize() - 36);
    const auto crowded = temp / "crowded.wav";
    ASSERT_TRUE(crowded.replaceWithData(many.getData(), many.getDataSize()));
    auto r = convertWithin({crowded.getFullPathName(), "-o", mid.getFullPathName()}, 10000);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.output.contains("more than 4096 chunks")) << r.output;
}

namespace
{
// Delivers a recording's first bytes, then blocks until released, like a stalled disk or a decoder
// that loops without reading.
class StallingStream : public juce::InputStream
{
  public:
    // deliver is how many bytes read hands out before it blocks. The full block is still reported
    // as the total length, so the header looks complete.
    explicit StallingStream(juce::MemoryBlock bytes, size_t deliver)
        : bytes(std::move(bytes)), deliver(deliver)
    {
    }

    juce::int64 getTotalLength() override { return juce::int64(bytes.getSize()); }
    bool isExhausted() override { return position >= bytes.getSize(); }
    juce::int64 getPosition() override { return juce::int64(position); }
    // Clamps any position to the range from 0 to the block's size, and always reports success.
    bool setPosition(juce::int64 p) override
    {
        position = std::min(size_t(std::max<juce::int64>(p, 0)), bytes.getSize());
        return true;
    }
    int read(void* destination, int maxBytes) override
    {
        // A read whose end would pass deliver blocks until release and then returns 0, even if
        // part of it lay below deliver; any other read copies exactly maxBytes. With 88244 bytes
        // and deliver 87244, a 4096-byte read at position 85000 blocks.
        if (position + size_t(maxBytes) > deliver)
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return released; });
            return 0;
        }
        std::memcpy(destination, static_cast<const char*>(bytes.getData()) + position, size_t(maxBytes));
        position += size_t(maxBytes);
        return maxBytes;
    }

    // The flag and the condition variable are static, shared by every StallingStream. released is
    // never cleared, so once it is set, each read that would block returns 0 at once.
    static void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        wake.notify_all();
    }

    static inline std::mutex mutex;
    static inline std::condition_variable wake;
    static inline bool released = false;

  private:
    juce::MemoryBlock bytes;
    size_t deliver;
    size_t position = 0;
};

// How many times the stall watch fired, and the message of its first report.
std::atomic<int> stalls{0};
juce::String stallMessage;

// Installed as StallWatch::onStall: keeps the first message and releases the blocked read so
// readMono can return.
void recordStall(const char* message)
{
    if (stalls.fetch_add(1) == 0)
        stallMessage = message;
    StallingStream::release();
}
} // namespace

TEST(ConvertInput, ADecodeThatMakesNoProgressIsStopped)
{
    // One second of a steady 0.1 signal at 44100 Hz, 88244 bytes in all, of which all but the last
    // 1000 can be read.
    const auto bytes = sixteenBitWav(std::vector<float>(44100, 0.1f), 44100);
    // The header is read whole; the samples stop after the first few.
    InputAudio input;
    StallWatch::onStall = recordStall;
    juce::String error;
    const auto started = std::chrono::steady_clock::now();
    // openStream takes ownership of the stream.
    ASSERT_TRUE(input.openStream(std::make_unique<StallingStream>(bytes, bytes.getSize() - 1000), error))
        << error;
    std::vector<float> block(44100);
    // Up to ten one-second reads, stopping at the first that returns 0 or less.
    for (int i = 0; i < 10 && input.readMono(block.data(), int(block.size())) > 0; ++i)
    {
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(stalls.load(), 1);
    EXPECT_TRUE(stallMessage.contains("no progress")) << stallMessage;
    // The stop must land near InputAudio::stallSeconds: no more than half a second before it and
    // less than five seconds after.
    EXPECT_GE(waited, InputAudio::stallSeconds - 0.5);
    EXPECT_LT(waited, InputAudio::stallSeconds + 5.0);
}

namespace
{
// A three-second phrase written by libsndfile in `format`.
juce::MemoryBlock compressedPhrase(const juce::File& file, int format)
{
    // Three notes at 48000 Hz, written through libsndfile in the given format and read back whole;
    // callers check the size, since nothing is written when sf_open fails.
    const int rate = 48000;
    const auto samples = signals::phrase({45, 52, 57}, 0.5, 0.5, rate, 0.5f);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    if (SNDFILE* out = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info))
    {
        sf_writef_float(out, samples.data(), sf_count_t(samples.size()));
        sf_close(out);
    }
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}
} // namespace

TEST(ConvertInput, ACompressedFileCutShortSaysSoWithoutALengthItsHeaderDoesNotGive)
{
    TempFolder temp;
    const auto flac = compressedPhrase(temp / "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const auto opus = compressedPhrase(temp / "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS);
    const auto vorbis = compressedPhrase(temp / "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    // 42 bytes cover the four-byte FLAC marker, the 4-byte block header and the 34-byte STREAMINFO
    // block patched below.
    ASSERT_GT(flac.getSize(), 42u);
    ASSERT_GT(opus.getSize(), 0u);
    ASSERT_GT(vorbis.getSize(), 0u);
    // A FLAC stream written to a pipe leaves its length (36 bits after the rate, channels and depth)
    // and its checksum zero.
    auto streamed = flac;
    // STREAMINFO starts at byte 8. Its byte 13 holds the end of the bits-per-sample field in its
    // high four bits and the start of the 36-bit sample count in its low four, so the mask clears
    // only the count. Bytes 14 to 17 hold the rest of the count, and bytes 18 to 33 hold the MD5
    // checksum.
    auto* info = static_cast<juce::uint8*>(streamed.getData()) + 8;
    info[13] &= 0xF0;
    std::fill(info + 14, info + 34, juce::uint8(0));
    // Keeps the first 60 percent of the bytes.
    const auto cut = [](const juce::MemoryBlock& whole)
    { return juce::MemoryBlock(whole.getData(), whole.getSize() * 6 / 10); };
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* warning; // nullptr: none
    } cases[] = {
        {"cut.flac", cut(flac), "before the 3.000 s its header declares"},
        {"streamed.flac", streamed, nullptr},
        {"streamed-cut.flac", cut(streamed), "cut short"},
        {"cut.opus", cut(opus), "cut short"},
        {"cut.ogg", cut(vorbis), "cut short"},
    };
    // Each cut case must still convert. The FLAC that keeps its length names the declared 3.000 s;
    // the others, with no length to compare against, say only that they were cut short and must
    // not mention a declared length.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = temp / c.name;
        ASSERT_TRUE(input.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        const auto r = convertWithin({input.getFullPathName(), "--events"}, 20000);
        EXPECT_EQ(r.status, 0) << r.output;
        // The streamed FLAC is whole, so it must read as all three notes in three seconds with no
        // warning.
        if (c.warning == nullptr)
        {
            EXPECT_FALSE(r.output.contains("warning")) << r.output;
            EXPECT_TRUE(r.output.contains("3 notes found in 3.000 s")) << r.output;
        }
        else
        {
            EXPECT_TRUE(r.output.contains(c.warning)) << r.output;
            // A length the header does not give is not printed.
            if (juce::String(c.warning) == "cut short")
            {
                EXPECT_FALSE(r.output.contains("declares")) << r.output;
            }
        }
    }
}

TEST(ConvertInput, WhatTheDecoderPrintsIsSaidInTheConvertersWords)
{
    TempFolder temp;
    const auto mp3 = compressedPhrase(temp / "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    ASSERT_GT(mp3.getSize(), 1000u);
    // half keeps the first half of the MP3, and one-frame keeps its first 200 bytes.
    const auto half = temp / "half.mp3", oneFrame = temp / "one-frame.mp3";
    ASSERT_TRUE(half.replaceWithData(mp3.getData(), mp3.getSize() / 2));
    ASSERT_TRUE(oneFrame.replaceWithData(mp3.getData(), 200));
    struct Case
    {
        juce::StringArray args;
        int status;
        juce::StringArray mentions;
    } cases[] = {
        {{half.getFullPathName()}, 0, {"warning: its length header (Xing) does not match its size"}},
        {{oneFrame.getFullPathName()}, 1, {"cannot read", "one frame of MP3 audio"}},
        // Each worker's decoder speaks for its own file.
        {{half.getFullPathName(), (temp / "in.mp3").getFullPathName(), oneFrame.getFullPathName(), "-j", "2"},
         1,
         {"warning: " + half.getFullPathName() + ": its length header",
          "cannot read '" + oneFrame.getFullPathName() + "': not a readable audio file (the decoder found"}},
    };
    // Each run must speak in the converter's own words: none of the texts in the second list may
    // appear, and the intact in.mp3 must draw no warning, even alongside the others under -j 2,
    // where each message names its own file.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        const auto r = convertWithin(c.args, 20000);
        EXPECT_EQ(r.status, c.status) << r.output;
        for (const auto& text : c.mentions)
            EXPECT_TRUE(r.output.contains(text)) << text << "\n" << r.output;
        for (const char* libraryText : {"Xing stream", "Duh", "[src/", "possibly a pipe"})
            EXPECT_FALSE(r.output.contains(libraryText)) << r.output;
        EXPECT_FALSE(r.output.contains("warning: " + (temp / "in.mp3").getFullPathName())) << r.output;
    }
}

TEST(ConvertInput, CompressedFormatsAreReadAsLibsndfileDecodesThem)
{
    TempFolder temp;
    const int rate = 44100;
    const auto samples = signals::phrase({45, 52, 57}, 0.3, 0.2, rate, 0.5f);
    struct Case
    {
        const char* name;
        int format;
    } cases[] = {{"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                 {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                 {"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
    // Each format is written by libsndfile, every frame must be written, and the file must convert
    // to the phrase's three notes.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = temp / c.name;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = c.format;
        SNDFILE* file = sf_open(input.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(sf_writef_float(file, samples.data(), sf_count_t(samples.size())),
                  sf_count_t(samples.size()));
        sf_close(file);
        const auto r = convertWithin({input.getFullPathName(), "--events"}, 20000);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.output.contains("3 notes found")) << r.output;
    }

    // The converter's own compressed output reads back.
    const auto wav = temp / "in.wav";
    ASSERT_TRUE(writeWav(wav, samples, rate));
    // The converter renders the phrase to FLAC and Ogg with --audio and synthSound=1, then reads
    // its own files back; only that notes are found is checked.
    for (const char* name : {"own.flac", "own.ogg"})
    {
        SCOPED_TRACE(name);
        const auto own = temp / name;
        auto r = convertWithin(
            {wav.getFullPathName(), "--audio", own.getFullPathName(), "--set", "synthSound=1"}, 20000);
        ASSERT_EQ(r.status, 0) << r.output;
        r = convertWithin({own.getFullPathName(), "--events"}, 20000);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.output.contains("notes found")) << r.output;
    }
}
