/*
 * Runs ludra-convert with --save-preset, --preset, --set and --calibrate, and checks what lands in
 * the preset folder, Music/Ludra under the home directory, where each preset is an XML file
 * NAME.ludra_kova. presetFile builds that path, and bytesOf reads a file whole, so MIDI outputs
 * and preset documents can be compared byte for byte or parsed through PresetFile::readText.
 * Conversions happen in a TempFolder, but the preset folder is the user's real one and is never
 * emptied. Presets written here, such as "Bass Line" and "Broken", stay after the run, and the
 * checks that a preset is absent depend on no earlier run having made it.
 */
#include "presets/PresetFile.h"

#include "ConvertRun.h"
#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
using namespace convertrun;

juce::File presetFile(const juce::String& name)
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile("Music/Ludra")
        .getChildFile(name + ".ludra_kova");
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    // An unreadable file gives an empty block, so a comparison fails rather than throws.
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}
} // namespace

TEST(ConvertPresets, SavedPresetIsRecalledWithIdenticalSettings)
{
    TempFolder temp;
    const auto input = temp / "notes.wav";
    ASSERT_TRUE(writeWav(input, signals::clearNotes(44100), 44100));
    const auto first = temp / "first.mid";
    const auto second = temp / "second.mid";

    // Three settings are given with --set and stored as "Bass Line" in the same run that writes
    // first.mid.
    auto run = convert({input.getFullPathName(), "--set", "transpose=-12", "--set", "latency=7.3", "--set",
                        "bends=1", "--save-preset", "Bass Line", "-o", first.getFullPathName()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.output.contains("saved preset 'Bass Line'"));
    ASSERT_TRUE(presetFile("Bass Line").existsAsFile());

    // The same input, now with settings only from the preset, must give byte-identical MIDI.
    run = convert({input.getFullPathName(), "--preset", "Bass Line", "-o", second.getFullPathName()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(bytesOf(first), bytesOf(second)) << "the same settings give the same MIDI";

    // Loading and saving again writes the same document: every setting came back.
    run = convert({"--preset", "Bass Line", "--save-preset", "Bass Line Again"});
    ASSERT_EQ(run.status, 0) << run.output;
    // With no input file the run only loads and saves, so equal bytes mean the preset survives a
    // round trip unchanged.
    EXPECT_EQ(bytesOf(presetFile("Bass Line")), bytesOf(presetFile("Bass Line Again")));
    const auto xml = juce::parseXML(PresetFile::readText(presetFile("Bass Line")));
    ASSERT_NE(xml, nullptr);
    // The attribute does not hold the -12 given on the command line; the stored value is the float
    // nearest one third, printed with double digits.
    EXPECT_EQ(xml->getStringAttribute("transpose"), "0.3333333432674408");

    // --set applies on top of the preset.
    run = convert({"--preset", "Bass Line", "--set", "transpose=0", "--save-preset", "Bass Line"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Saving transpose=0 under the same name replaces the file and stores 0.5. So --set overrides
    // the loaded preset, and an existing preset may be overwritten.
    EXPECT_EQ(juce::parseXML(PresetFile::readText(presetFile("Bass Line")))->getDoubleAttribute("transpose"),
              0.5);
}

TEST(ConvertPresets, ErrorsAreOneLineAndStatusOne)
{
    TempFolder temp;
    const auto input = temp / "notes.wav";
    // A tenth of a second of zeros: the input exists, but its content doesn't matter, since every
    // case fails on its options.
    ASSERT_TRUE(writeWav(input, std::vector<float>(4410, 0.0f), 44100));
    // Making the folder lets "Broken" be written; "x" only serves to name a file inside it.
    presetFile("x").getParentDirectory().createDirectory();
    presetFile("Broken").replaceWithText("not a preset");

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // The cases cover an unknown name, an unreadable file, names with path parts or a leading dot,
    // a built-in name, a missing value, and --calibrate without an input.
    const Case cases[] = {
        {{input.getFullPathName(), "--preset", "Nobody"}, "no preset named 'Nobody'"},
        {{input.getFullPathName(), "--preset", "Broken"}, "is not a readable preset"},
        {{input.getFullPathName(), "--preset", "../../etc/passwd"}, "--preset '../../etc/passwd': "},
        {{"--save-preset", "sub/dir"}, "--save-preset 'sub/dir': "},
        {{"--save-preset", ".hidden"}, "--save-preset '.hidden': "},
        {{"--save-preset", "Kova Defaults"}, "built-in preset"},
        {{"--preset"}, "--preset needs a value"},
        {{"--calibrate"}, "no input file"},
    };
    for (const auto& c : cases)
    {
        const auto run = convert(c.args);
        EXPECT_EQ(run.status, 1) << c.args.joinIntoString(" ");
        EXPECT_TRUE(run.output.startsWith("ludra-convert: ")) << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        // Every error is exactly one line, beginning with the program name.
        EXPECT_EQ(juce::StringArray::fromLines(run.output.trimEnd()).size(), 1) << run.output;
    }
    // The refused saves created nothing: no file shadowing the built-in name and no "sub" folder.
    EXPECT_FALSE(presetFile("Kova Defaults").exists());
    EXPECT_FALSE(presetFile("sub/dir").getParentDirectory().exists());
}

TEST(ConvertPresets, CalibrationReportsAndUsesItsResult)
{
    TempFolder temp;
    const auto notes = temp / "notes.wav";
    ASSERT_TRUE(writeWav(notes, signals::clearNotes(44100), 44100));
    auto run = convert({notes.getFullPathName(), "--calibrate", "--save-preset", "Calibrated"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.output.contains("calibration: trigger delay 2.0 ms, level reference 0.15, succeeded"))
        << run.output;
    const auto xml = juce::parseXML(PresetFile::readText(presetFile("Calibrated")));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getDoubleAttribute("latency"), 0.0) << "2 ms is the bottom of the range";
    // A level reference of 0.15 is stored as gain (0.15 - 0.01) / 0.98, about 0.142857.
    EXPECT_NEAR(xml->getDoubleAttribute("gain"), (0.15 - 0.01) / 0.98, 1e-6);

    // A short silent file: nothing is found, so nothing is converted or saved, with status 1.
    const auto silence = temp / "silence.wav";
    // Half a second of zeros at 44100 Hz.
    ASSERT_TRUE(writeWav(silence, std::vector<float>(22050, 0.0f), 44100));
    const auto mid = temp / "silence.mid";
    run = convert({silence.getFullPathName(), "--calibrate", "--save-preset", "Unchanged", "-o",
                   mid.getFullPathName()});
    // The failed calibration still prints values (8.0 ms, 0.23), marked "failed" and with a reason
    // mentioning silence. Neither the preset nor the MIDI is written, even though -o was given.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(run.output.contains("calibration: trigger delay 8.0 ms, level reference 0.23, failed"))
        << run.output;
    EXPECT_TRUE(run.output.contains("silent")) << run.output;
    EXPECT_FALSE(presetFile("Unchanged").exists());
    EXPECT_FALSE(mid.exists());

    // The calibration chooses the trigger delay and level reference: a value given beside it is refused.
    for (const char* setting : {"latency=9", "gain=0.5"})
    {
        SCOPED_TRACE(setting);
        run = convert({notes.getFullPathName(), "--calibrate", "--set", setting});
        // Giving latency or gain beside --calibrate is refused with status 1.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(run.output.contains("--calibrate chooses")) << run.output;
    }
}

TEST(ConvertPresets, HelpDescribesThePresetOptions)
{
    // --help exits with status 0, and its text names each preset option with its argument.
    const auto run = convert({"--help"});
    ASSERT_EQ(run.status, 0);
    for (const char* option : {"--preset NAME", "--save-preset NAME", "--calibrate"})
        EXPECT_TRUE(run.output.contains(option)) << option;
}
