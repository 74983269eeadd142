// Malformed and unusual audio files given to ludra-convert: each is refused in one line or converted as
// far as its data goes, with a warning, and never hangs.
#include "ConvertRun.h"
#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
using namespace convertrun;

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
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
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

constexpr size_t bitsOffset = 34;
constexpr size_t formatTagOffset = 20;
} // namespace

TEST(ConvertInput, MalformedFilesAreRefusedOrWarnedQuickly)
{
    TempFolder temp;
    struct Case
    {
        const char* name;
        const char* hex;
        bool converts; // else refused with one line
        const char* mentions;
    } cases[] = {
        {"hours.wav",
         "524946462600000057415645666d7420100000000100010044ac0000885801000200100064617461feffff7f0000", true,
         "truncated"},
        {"channels.wav",
         "524946462400000057415645666d7420100000000100410b44ac00008852250f821610006461746182160000", false,
         "channels"},
        {"list.wav",
         "524946463200000057415645666d7420100000000100010044ac00008858010002001000646174610200000000004c49"
         "5354f0ffff7f6164746c",
         true, "notes found"},
        {"rf64.wav",
         "52463634ffffffff57415645647336341c00000050000000000000000000000000000080000000000000000000000000"
         "666d7420100000000100010044ac0000885801000200100064617461ffffffff",
         false, "no audio"},
        {"nodata.wav", "524946461c00000057415645666d7420100000000100010044ac00008858010002001000", false,
         "no audio data"},
        {"rf64max.wav",
         "52463634ffffffff57415645647336341c0000005000000000000000ffffffffffffff7f00000000000000000000000066"
         "6d7420100000000100010044ac0000885801000200100064617461ffffffff00000000",
         true, "truncated"},
        {"mask.wav",
         "524946464000000057415645666d742028000000feff010044ac00008858010002001000160010000000008001000000"
         "00001000800000aa00389b71646174610400000000000000",
         true, "notes found"},
        {"empty.wav", "", false, "not a readable audio file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = temp / c.name;
        const auto mid = temp / "out.mid";
        ASSERT_TRUE(writeHex(input, c.hex));
        const auto r = convertWithin({input.getFullPathName(), "-o", mid.getFullPathName()}, 10000);
        ASSERT_NE(r.status, -2) << "hangs";
        EXPECT_TRUE(r.output.contains(c.mentions)) << r.output;
        if (c.converts)
        {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_LT(mid.getSize(), 1000);
        }
        else if (juce::String(c.mentions).isNotEmpty())
        {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(juce::StringArray::fromLines(r.output.trim()).size(), 1) << r.output;
            EXPECT_FALSE(mid.exists());
        }
        mid.deleteFile();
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
        static_cast<char*>(bytes.getData())[bitsOffset] = char(bits);
        const auto input = temp / "odd.wav";
        input.replaceWithData(bytes.getData(), bytes.getSize());
        const auto r = convertWithin({input.getFullPathName(), "--events"}, 10000);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.output.contains("2 notes found")) << r.output;
    }

    // The float format tag on 16-bit data can't be read as floats: refused, not decoded as noise.
    auto bytes = pcm;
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
    for (const int rate : {4000, 400000})
    {
        SCOPED_TRACE(rate);
        auto bytes = sixteenBitWav(std::vector<float>(1000, 0.0f), 44100);
        auto* data = static_cast<juce::uint8*>(bytes.getData());
        for (int b = 0; b < 4; ++b)
            data[24 + b] = juce::uint8(rate >> (8 * b));
        const auto input = temp / "rate.wav";
        input.replaceWithData(bytes.getData(), bytes.getSize());
        const auto r = convertWithin({input.getFullPathName(), "--events"}, 10000);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.output.contains("sample rate")) << r.output;
    }
}
