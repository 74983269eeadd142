/*
 * Tests how the processor's presets are written, read, named, found by slot and recalled. Each
 * test builds one or more processors on a fresh temporary preset folder, then saves, loads or
 * selects presets through `presets()`. Files are either written with `PresetFile::encode` or read
 * back with `PresetFile::readText`, so the on-disk format is checked from both sides. The tests
 * also cover refused names, damaged or foreign files, failed or interrupted saves, slot conflicts,
 * suspension during loads and recall by MIDI program change or by the live slot parameter.
 */
#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"

#include "ProcessorRunner.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <vector>

namespace
{
using Processor = LudraAudioProcessor;

// A fresh folder of its own for every test, handed to the processors it builds.
juce::File testFolder;

// Every helper goes through this so all paths resolve inside the current test's folder.
juce::File presetFolder()
{
    return testFolder;
}

juce::File presetFile(const juce::String& name)
{
    // Preset files are named after the preset plus the fixed ".ludra_kova" extension.
    return presetFolder().getChildFile(name + ".ludra_kova");
}

// Each test starts from an empty preset folder below the test's own home folder.
class Presets : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The temp file path is only a name that is never created as a file; Music/Ludra below it
        // becomes the folder, and `createDirectory` makes the missing parents too.
        testFolder = juce::File::createTempFile("presets").getChildFile("Music").getChildFile("Ludra");
        ASSERT_TRUE(testFolder.createDirectory().wasOk());
    }

    // Deleting two levels up removes the whole temporary root, including the lock file a processor
    // leaves and any preset written during the test.
    void TearDown() override { testFolder.getParentDirectory().getParentDirectory().deleteRecursively(); }

    // Writes a settings document as a preset file.
    static void writePreset(const juce::String& name, const juce::XmlElement& xml)
    {
        // Recreated because a test may have deleted the folder before writing.
        presetFolder().createDirectory();
        const auto data = PresetFile::encode(xml.toString());
        ASSERT_TRUE(presetFile(name).replaceWithData(data.getData(), data.getSize()));
    }

    // A minimal settings document holding only a slot; missing parameters then take their defaults
    // when loaded.
    static juce::XmlElement settings(int slot)
    {
        juce::XmlElement xml("LUDRA_SETTINGS");
        xml.setAttribute("presetSlot", slot);
        return xml;
    }

    static std::unique_ptr<juce::XmlElement> readPreset(const juce::String& name)
    {
        return juce::parseXML(PresetFile::readText(presetFile(name)));
    }

    static int filesBelow(const juce::File& dir)
    {
        // Recursive, so files in subfolders count too.
        return int(dir.findChildFiles(juce::File::findFiles, true, "*").size());
    }

    // Loads a preset by name as the preset selector does.
    static juce::Result load(Processor& p, const juce::String& name) { return p.presets().load(name); }
};

// Normalised 0..1 values, compared as whole vectors with exact float equality, so any drift in a
// load shows up.
std::vector<float> normalisedValues(const Processor& p)
{
    std::vector<float> values;
    for (int i = 0; i < ParameterSet::numParameters; ++i)
        values.push_back(p.parameter(i).getValue());
    return values;
}
} // namespace

TEST_F(Presets, FileBytesOfASmallDocument)
{
    juce::XmlElement xml("LUDRA_SETTINGS");
    xml.setAttribute("gain", 0.5);
    xml.setAttribute("extPortName", juce::String::fromUTF8("Caf\xc3\xa9"));
    const juce::String text = xml.toString();
    // JUCE writes the é as the entity &#233;, so the document is plain ASCII and each character is
    // exactly one byte.
    ASSERT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                    "<LUDRA_SETTINGS gain=\"0.5\" extPortName=\"Caf&#233;\"/>\r\n");

    const auto data = PresetFile::encode(text);
    // Eight bytes are written per character.
    ASSERT_EQ(data.getSize(), size_t(text.length()) * 8);
    const auto* bytes = static_cast<const juce::uint8*>(data.getData());
    const juce::uint8 key[6] = {0x4b, 0xd2, 0x19, 0x7e, 0xa5, 0x63};
    for (int i = 0; i < text.length(); ++i)
    {
        // Each character is XORed with the six-byte key, cycling by position, and stored in the
        // first byte of its group; the other seven bytes are zero.
        EXPECT_EQ(bytes[i * 8], juce::uint8(text[i]) ^ key[i % 6]) << i;
        for (int b = 1; b < 8; ++b)
            EXPECT_EQ(bytes[i * 8 + b], 0) << i;
    }
    // "<?" opens the file: 0x3c ^ 0x4b, then 0x3f ^ 0xd2.
    EXPECT_EQ(bytes[0], 0x77);
    EXPECT_EQ(bytes[8], 0xed);
    // Decoding must undo encoding exactly.
    EXPECT_EQ(PresetFile::decode(data.getData(), data.getSize()), text);
}

TEST_F(Presets, SavedFileHoldsTheSettingsDocument)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    p.setParameterValue(ParameterSet::transpose, -5.0f);
    p.setParameterValue(ParameterSet::latency, 11.7f);
    p.setViewIndices({1, 0, 2});
    ASSERT_TRUE(p.presets().saveAs("Lead", 7).wasOk());

    const auto file = presetFile("Lead");
    ASSERT_TRUE(file.existsAsFile());
    const auto xml = readPreset("Lead");
    ASSERT_NE(xml, nullptr);
    // The file size checks the eight-bytes-per-character layout against the re-serialised
    // document.
    EXPECT_EQ(file.getSize(), juce::int64(xml->toString().length()) * 8);
    EXPECT_EQ(xml->getTagName(), "LUDRA_SETTINGS");
    // Every parameter is saved, followed by exactly five extra attributes.
    ASSERT_EQ(xml->getNumAttributes(), ParameterSet::numParameters + 5);
    for (int i = 0; i < ParameterSet::numParameters; ++i)
        EXPECT_EQ(xml->getAttributeName(i), ParameterSet::definitions()[size_t(i)].id);
    const char* tail[] = {"presetSlot", "mainView", "convView", "midiView", "extPortName"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(xml->getAttributeName(ParameterSet::numParameters + i), tail[i]);
    EXPECT_EQ(xml->getIntAttribute("presetSlot"), 7);
    // The `false` makes attribute order count, so the document in memory matches the file
    // attribute for attribute and in order.
    EXPECT_TRUE(p.presets().getCurrentSettings()->isEquivalentTo(xml.get(), false));

    // Back on the defaults, loading it gives every value back.
    auto saved = normalisedValues(p);
    // The slot is stored normalised over 0..127, so slot 7 is 7/127.
    saved[ParameterSet::liveActiveSlot] = 7.0f / 127.0f; // the live slot follows the preset's slot
    // Loading the defaults first proves that the later load actually restores the values.
    ASSERT_TRUE(load(p, "Kova Defaults").wasOk());
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), 0);
    ASSERT_TRUE(load(p, "Lead").wasOk());
    EXPECT_EQ(normalisedValues(p), saved);
    EXPECT_EQ(p.getCurrentPresetSlot(), 7);
    EXPECT_EQ(p.roundedParameter(ParameterSet::liveActiveSlot), 7);
    EXPECT_EQ(p.getSeenSlotValue(), 7);
    EXPECT_TRUE((p.getViewIndices() == Processor::ViewIndices{1, 0, 2}));
}

TEST_F(Presets, DefaultPresetIsNeverWrittenAndResetsEverything)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    EXPECT_EQ(p.presets().getCurrentName(), "Kova Defaults");
    ASSERT_NE(p.presets().getCurrentSettings(), nullptr) << "construction builds the reference document";
    // Construction writes a lock file but no file for the built-in preset.
    EXPECT_EQ(filesBelow(presetFolder()), 1) << "only the lock file";

    for (int i = 0; i < ParameterSet::numParameters; ++i)
        p.parameter(i).setValueNotifyingHost(p.parameter(i).getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    ProcessorTestAccess::setCurrentPresetSlot(p, 5);
    p.setViewIndices({2, 2, 2});
    p.setExtPortName("Gone");
    // Saving while the built-in preset is current succeeds without creating its file.
    ASSERT_TRUE(p.presets().save().wasOk());
    EXPECT_FALSE(presetFile("Kova Defaults").exists());

    ASSERT_TRUE(load(p, "Kova Defaults").wasOk());
    EXPECT_FALSE(presetFile("Kova Defaults").exists());
    // Stops before liveActiveSlot, which follows the slot instead of taking its default.
    for (int i = 0; i < ParameterSet::liveActiveSlot; ++i)
        EXPECT_EQ(p.parameter(i).getValue(), p.parameter(i).getDefaultValue()) << i;
    EXPECT_EQ(p.getCurrentPresetSlot(), 0);
    EXPECT_EQ(p.roundedParameter(ParameterSet::liveActiveSlot), 0) << "follows the slot";
    // Main and conversion views keep 2 while the MIDI view drops to 0.
    EXPECT_TRUE((p.getViewIndices() == Processor::ViewIndices{2, 2, 0}))
        << "the pages shown stay; the MIDI mode loads";
    // The external port name is reset to empty as well.
    EXPECT_EQ(p.getExtPortName(), "");
}

TEST_F(Presets, MissingPresetIsCreatedFromTheCurrentSettings)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    p.setParameterValue(ParameterSet::key, 5.0f);
    // Loading a name with no file writes the current settings under that name and succeeds.
    ASSERT_TRUE(load(p, "Brand New").wasOk());
    ASSERT_TRUE(presetFile("Brand New").existsAsFile());
    EXPECT_EQ(p.roundedParameter(ParameterSet::key), 5);
    EXPECT_EQ(readPreset("Brand New")->getDoubleAttribute("key"),
              double(p.parameter(ParameterSet::key).getValue()));

    // Saving over it replaces it and leaves nothing else behind.
    p.setParameterValue(ParameterSet::key, 9.0f);
    ASSERT_TRUE(p.presets().save().wasOk());
    EXPECT_EQ(readPreset("Brand New")->getDoubleAttribute("key"),
              double(p.parameter(ParameterSet::key).getValue()));
    // Non-recursive count: the replaced preset plus the lock file, so a save leaves no temporary
    // file behind.
    EXPECT_EQ(presetFolder().findChildFiles(juce::File::findFiles, false, "*").size(), 2)
        << "preset and lock file";
}

TEST_F(Presets, MissingAttributesAndViews)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    auto xml = settings(3);
    // Values are stored normalised, so 7 semitones is converted before being written.
    xml.setAttribute("transpose", double(p.parameter(ParameterSet::transpose).convertTo0to1(7.0f)));
    writePreset("Sparse", xml);

    // Moved off its default so the reset to 127 on load is visible.
    p.setParameterValue(ParameterSet::velocityLimit, 90.0f);
    p.setViewIndices({2, 1, 3});
    ASSERT_TRUE(load(p, "Sparse").wasOk());
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), 7);
    // 127 is the default the load falls back to, since the file has no velocityLimit attribute.
    EXPECT_EQ(p.roundedParameter(ParameterSet::velocityLimit), 127)
        << "a missing parameter takes its default";
    EXPECT_EQ(p.getViewIndices().main, 2) << "no mainView: the editor keeps its view";
    EXPECT_EQ(p.getViewIndices().conversion, 1) << "no convView: kept";
    EXPECT_EQ(p.getViewIndices().midi, 0) << "no midiView: view 0";
    EXPECT_EQ(p.getCurrentPresetSlot(), 3);

    xml.setAttribute("mainView", 1);
    xml.setAttribute("convView", 0);
    xml.setAttribute("midiView", 2);
    // Written over the same document, now with all three view attributes.
    writePreset("Views", xml);
    ASSERT_TRUE(load(p, "Views").wasOk());
    // The pages being looked at stay; the MIDI mode is the preset's.
    EXPECT_TRUE((p.getViewIndices() == Processor::ViewIndices{2, 1, 2}));
}

TEST_F(Presets, RaggedShortForeignAndHugeFiles)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    auto xml = settings(4);
    xml.setAttribute("transpose", double(p.parameter(ParameterSet::transpose).convertTo0to1(-3.0f)));
    auto data = PresetFile::encode(xml.toString());

    // Trailing bytes past the last whole group of eight are ignored.
    presetFolder().createDirectory();
    auto ragged = data;
    // Five extra bytes make less than one group of eight.
    ragged.append("\x11\x22\x33\x44\x55", 5);
    presetFile("Ragged").replaceWithData(ragged.getData(), ragged.getSize());
    ASSERT_TRUE(load(p, "Ragged").wasOk());
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), -3);
    EXPECT_EQ(p.getCurrentPresetSlot(), 4);

    // Files that are no preset change no setting and leave no reference document.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;
    // Seven bytes are less than one whole group, so nothing decodes.
    cases.push_back({"Seven Bytes", juce::MemoryBlock(data.getData(), 7)});
    cases.push_back({"Empty", {}});
    // Half the bytes cut the document off before its end.
    cases.push_back({"Truncated", juce::MemoryBlock(data.getData(), data.getSize() / 2)});
    cases.push_back({"Foreign", PresetFile::encode(juce::XmlElement("SOMETHING_ELSE").toString())});
    // 31 bytes of unencoded text, which does not decode into this document.
    cases.push_back({"Plain Text", juce::MemoryBlock("<LUDRA_SETTINGS transpose=\"0\"/>", 31)});
    juce::String nested = "<LUDRA_SETTINGS transpose=\"0\">";
    // 5000 unclosed nested elements test deep nesting in the reader.
    for (int i = 0; i < 5000; ++i)
        nested << "<a>";
    cases.push_back({"Deeply Nested", PresetFile::encode(nested)});
    cases.push_back({"Two Roots", PresetFile::encode("<LUDRA_SETTINGS presetSlot=\"9\"/><LUDRA_SETTINGS/>")});
    // The same attribute given twice.
    cases.push_back({"Twice", PresetFile::encode("<LUDRA_SETTINGS presetSlot=\"9\" presetSlot=\"8\"/>")});
    for (const auto& c : cases)
    {
        // `create` then `appendData` makes the file even for the empty case, where nothing is
        // appended.
        ASSERT_TRUE(presetFile(c.name).create().wasOk());
        ASSERT_TRUE(presetFile(c.name).appendData(c.bytes.getData(), c.bytes.getSize()));
        const auto before = normalisedValues(p);
        // A file that is not a preset still loads successfully but changes nothing.
        ASSERT_TRUE(load(p, c.name).wasOk()) << c.name;
        EXPECT_EQ(normalisedValues(p), before) << c.name;
        // No reference document is kept after a rejected file.
        EXPECT_EQ(p.presets().getCurrentSettings(), nullptr) << c.name;
        EXPECT_EQ(p.getCurrentPresetSlot(), 4) << c.name;
        // The load must not replace the bad file with the current settings, as it does for a
        // missing one.
        EXPECT_EQ(presetFile(c.name).getSize(), juce::int64(c.bytes.getSize()))
            << "left as it was: " << c.name;
    }

    // A valid document padded far beyond any real preset is not read.
    {
        // The stream is scoped so the file is flushed and closed before it is loaded.
        juce::FileOutputStream out(presetFile("Huge"));
        out.write(data.getData(), data.getSize());
        // 1 MiB of zero bytes after a valid encoded document.
        juce::MemoryBlock zeros(size_t(1) << 20, true);
        out.write(zeros.getData(), zeros.getSize());
    }
    ASSERT_TRUE(load(p, "Huge").wasOk());
    EXPECT_EQ(p.presets().getCurrentSettings(), nullptr);

    // Neither a folder nor a pipe with a preset's name is read (a pipe would block).
    ASSERT_TRUE(presetFile("Folder").createDirectory().wasOk());
    // Fails because no preset can be written over a directory of the same name.
    EXPECT_TRUE(load(p, "Folder").failed()) << "it can't be created over a folder either";
    EXPECT_TRUE(presetFile("Folder").isDirectory());
    // A named pipe; opening it for reading would wait for a writer, so the load must never open
    // it.
    ASSERT_EQ(mkfifo(presetFile("Pipe").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(load(p, "Pipe").wasOk());
    EXPECT_EQ(p.presets().getCurrentSettings(), nullptr);

    // Only "Ragged" counts: every other file here was rejected, so the slot 9 in "Two Roots" and
    // "Twice" is never seen.
    EXPECT_EQ(p.presets().findSlots(), (std::map<int, juce::String>{{4, "Ragged"}}));
}

// Only names that are unsafe or impossible as file names are refused, each with its reason; every
// other name is saved, found by the slot scan and loaded again.
TEST_F(Presets, NamesAreRefusedOnlyWhenUnsafeOrImpossible)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    // The parent of the preset folder, where a name containing a path could reach.
    const auto outside = presetFolder().getParentDirectory();
    // A valid preset just outside the folder, which a path built from the name could reach.
    {
        // Slot 9 lets the loop detect a load that reached this file: it would make 9 the current
        // slot.
        const auto data = PresetFile::encode(settings(9).toString());
        outside.getChildFile("evil.ludra_kova").replaceWithData(data.getData(), data.getSize());
    }
    // Counted recursively from the parent, so files created inside the preset folder count too.
    const int filesBefore = filesBelow(outside);
    struct Refused
    {
        juce::String name;
        const char* reason; // a word of the message
    };
    const Refused refused[] = {
        {"../evil", "separate"},
        {"a/b", "separate"},
        {"/tmp/x", "separate"},
        {"a\\b", "separate"},
        {"..", "folder"},
        {".", "folder"},
        {".hidden", "dot"},
        {"tab\there", "control"},
        {"new\nline", "control"},
        {"del\x7f", "control"},
        {"", "enter"},
        {juce::String::repeatedString("n", 245), "long"},
        {juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 123), "long"}};
    // Each refused name must fail the check with its reason, and fail both saveAs and load.
    for (const auto& c : refused)
    {
        const auto check = PresetFolder::checkName(c.name);
        EXPECT_TRUE(check.failed()) << c.name;
        EXPECT_TRUE(check.getErrorMessage().contains(c.reason)) << c.name << ": " << check.getErrorMessage();
        EXPECT_TRUE(p.presets().saveAs(c.name, 9).failed()) << c.name;
        EXPECT_TRUE(load(p, c.name).failed()) << c.name;
        EXPECT_NE(p.getCurrentPresetSlot(), 9) << "read a file outside the folder: " << c.name;
        EXPECT_EQ(p.presets().getCurrentName(), "Kova Defaults") << "a refused name never becomes current";
    }
    // Includes the preset folder, since `filesBelow` looks into it too.
    EXPECT_EQ(filesBelow(outside), filesBefore) << "no file was created anywhere";

    // Characters that some file systems forbid, trailing dots and spaces, and leading spaces are
    // all accepted here.
    const juce::String fine[] = {"Lead: clean",
                                 "Verse?",
                                 "Intro..Outro",
                                 "Rock > Blues",
                                 "a*b|c\"d\"",
                                 "dot.",
                                 "space ",
                                 " leading space",
                                 "a.b",
                                 juce::String::repeatedString("n", 244),
                                 juce::String::fromUTF8("Caf\xc3\xa9"),
                                 juce::String::fromUTF8("Note \xe2\x99\xaa")};
    // Slots start at 1 because slot 0 belongs to the built-in preset.
    int slot = 1;
    std::map<int, juce::String> expected;
    for (const auto& name : fine)
    {
        EXPECT_TRUE(PresetFolder::checkName(name).wasOk()) << name;
        // Transpose is set to the slot number, so each file carries a value that identifies it
        // when selected.
        p.setParameterValue(ParameterSet::transpose, float(slot));
        ASSERT_TRUE(p.presets().saveAs(name, slot).wasOk()) << name;
        EXPECT_TRUE(presetFile(name).existsAsFile()) << name;
        expected[slot++] = name;
    }
    EXPECT_EQ(p.presets().findSlots(), expected) << "the slot scan finds every one";
    for (const auto& [s, name] : expected)
    {
        // Selecting by slot must load the file whose name was saved for it.
        ASSERT_TRUE(p.presets().selectSlot(s)) << name;
        EXPECT_EQ(p.presets().getCurrentName(), name);
        EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), s) << name;
    }
    // The built-in name is refused for saving.
    EXPECT_TRUE(p.presets().saveAs("Kova Defaults", 3).failed()) << "the built-in preset is never written";
    EXPECT_FALSE(presetFile("Kova Defaults").exists());
}

TEST_F(Presets, InterruptedSaveIsNoPreset)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    ASSERT_TRUE(p.presets().saveAs("Keep", 6).wasOk());
    // What a save that died before its rename leaves: a hidden temporary file, not a preset.
    const auto data = PresetFile::encode(settings(8).toString());
    // A hidden temporary file holding slot 8, as a save stopped before its rename would leave.
    presetFolder().getChildFile(".Keep-saving.tmp").replaceWithData(data.getData(), data.getSize());
    // Hidden files are skipped, so slot 8 is not found.
    EXPECT_EQ(p.presets().findSlots(), (std::map<int, juce::String>{{6, "Keep"}}));
    juce::MemoryBlock before, after;
    presetFile("Keep").loadFileAsData(before);
    ASSERT_TRUE(p.presets().save().wasOk());
    presetFile("Keep").loadFileAsData(after);
    // The save rewrites "Keep" byte for byte the same, unaffected by the leftover file.
    EXPECT_EQ(after, before);
}

TEST_F(Presets, FailedSaveKeepsTheOldPreset)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    p.setParameterValue(ParameterSet::transpose, 4.0f);
    ASSERT_TRUE(p.presets().saveAs("Precious", 0).wasOk());
    juce::MemoryBlock before, after;
    presetFile("Precious").loadFileAsData(before);

    // A file size limit makes every write beyond 4 KiB fail, even for root.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ makes an oversized write fail with an error rather than killing the test
    // process.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the old limit can be restored afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    p.setParameterValue(ParameterSet::transpose, -4.0f);
    const auto result = p.presets().save();
    // The limit and the handler are restored before any assertion can return early from the test.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(result.failed());
    presetFile("Precious").loadFileAsData(after);
    EXPECT_EQ(after, before) << "the old preset is untouched";
    // The preset plus the lock file: the failed save removed its temporary file.
    EXPECT_EQ(presetFolder().findChildFiles(juce::File::findFiles, false, "*").size(), 2)
        << "no temporary file left";
    ASSERT_TRUE(load(p, "Precious").wasOk());
    // The unchanged file still loads with transpose 4, not the -4 of the failed save.
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), 4);
}

// A read-only preset folder: the save fails with a message naming the file and the old preset is
// untouched. Root writes anywhere, so the save runs in a child process in a user namespace of its
// own, where the folder's owner is nobody it knows.
TEST_F(Presets, SaveIntoAReadOnlyFolderKeepsTheOldPreset)
{
    const auto file = presetFile("Precious");
    // Written directly, without a processor, so no lock file exists here.
    ASSERT_TRUE(PresetFile::writeText(file, settings(3).toString()).wasOk());
    juce::MemoryBlock before, after;
    file.loadFileAsData(before);
    // 0555 removes write permission on the folder, so no new file can be created in it.
    ASSERT_EQ(::chmod(presetFolder().getFullPathName().toRawUTF8(), 0555), 0);

    const pid_t child = fork();
    if (child == 0)
    {
        // Only root needs the new user namespace; failing to create one reports 77 for the parent.
        if (geteuid() == 0 && unshare(CLONE_NEWUSER) != 0)
            _exit(77);
        const auto result = PresetFile::writeText(file, settings(9).toString());
        // `_exit` ends the child without running the test framework's exit handlers; 0 means the
        // write failed with the file's path in its message.
        _exit(result.failed() && result.getErrorMessage().contains(file.getFullPathName()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::chmod(presetFolder().getFullPathName().toRawUTF8(), 0755);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no user namespace here to drop root's rights in";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with a message naming the file";
    file.loadFileAsData(after);
    EXPECT_EQ(after, before);
    // Only the preset itself, with no lock file, because no processor was built in this test.
    EXPECT_EQ(filesBelow(presetFolder()), 1) << "no temporary file left";
}

TEST_F(Presets, SlotScanLastListedFileWinsAndOddFilesAreSkipped)
{
    // Two files claim slot 3; which one wins depends on the listing order.
    writePreset("First Three", settings(3));
    writePreset("Second Three", settings(3));
    writePreset("Zero", settings(0));
    // 128 is outside 0..127, so it is skipped, as are slot 0, no slot, another root tag, a hidden
    // file, a wrong extension and a file in a subfolder.
    writePreset("Too High", settings(128));
    writePreset("Twelve", settings(12));
    writePreset("No Slot", juce::XmlElement("LUDRA_SETTINGS"));
    writePreset("Other Root", juce::XmlElement("LUDRA_STATE"));
    writePreset(".hidden", settings(20));
    const auto data = PresetFile::encode(settings(21).toString());
    presetFolder().getChildFile("Wrong.extension").replaceWithData(data.getData(), data.getSize());
    presetFolder().getChildFile("Sub").createDirectory();
    presetFolder().getChildFile("Sub/Deep.ludra_kova").replaceWithData(data.getData(), data.getSize());

    juce::String lastThree;
    // The winner is found from the same non-recursive listing the scan uses: the last "Three" file
    // in that order.
    for (const auto& f : presetFolder().findChildFiles(juce::File::findFiles, false, "*.ludra_kova"))
        if (f.getFileName().endsWith("Three.ludra_kova"))
            lastThree = f.getFileNameWithoutExtension();

    const std::map<int, juce::String> expected{{3, lastThree}, {12, "Twelve"}};
    // A temporary processor shows the scan result straight after construction.
    EXPECT_EQ(Processor(Processor::DevicePorts::none, presetFolder()).presets().findSlots(), expected);

    Processor p(Processor::DevicePorts::none, presetFolder());
    p.presets().selectSlot(3);
    EXPECT_EQ(p.presets().getCurrentName(), lastThree);

    // The folder is deleted while `p` still uses it.
    presetFolder().deleteRecursively();
    EXPECT_TRUE(p.presets().findSlots().empty()) << "a missing folder has no slots";
    // saveAs recreates the missing folder.
    EXPECT_TRUE(p.presets().saveAs("Recreated", 0).wasOk());
    EXPECT_TRUE(presetFile("Recreated").existsAsFile()) << "saving creates the folder again";
}

// Wherever a preset is saved with a slot (the editor, the converter), no other file keeps that slot.
TEST_F(Presets, ASavedSlotNamesOnePreset)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    ASSERT_TRUE(p.presets().saveAs("Verse", 4).wasOk());
    // Saving another file with slot 4 takes the slot away from "Verse".
    ASSERT_TRUE(p.presets().saveAs("Chorus", 4).wasOk());
    EXPECT_EQ(p.presets().findSlots(), (std::map<int, juce::String>{{4, "Chorus"}}));
    // The file that lost the slot is rewritten with slot 0, not left without the attribute.
    EXPECT_EQ(readPreset("Verse")->getIntAttribute("presetSlot", -1), 0) << "the other file gave it up";
    EXPECT_EQ(p.presets().displayText(), "4: Chorus");

    ASSERT_TRUE(p.presets().saveAs("Bridge", 200).wasOk());
    // Slot 200 is clamped to 127.
    EXPECT_EQ(p.presets().currentSlot(), 127) << "a slot beyond the last is the last";
    EXPECT_TRUE(p.presets().saveAs("Kova Defaults", 5).failed());
    EXPECT_EQ(p.presets().getCurrentName(), "Bridge") << "a refused name changes nothing";
}

TEST_F(Presets, SlotSelectionSuspendsProcessingAndAnnouncesTheChange)
{
    auto xml = settings(5);
    // Normalised transpose 0.75, which loads as 18.
    xml.setAttribute("transpose", 0.75);
    // A liveActiveSlot stored in the file, which the load does not use.
    xml.setAttribute("liveActiveSlot", 1.0);
    writePreset("Five", xml);

    Processor p(Processor::DevicePorts::none, presetFolder());
    // Counts every parameter change, the ones that arrive while the processor is not suspended,
    // and the change broadcasts.
    struct Watch : juce::AudioProcessorParameter::Listener, juce::ChangeListener
    {
        Processor& p;
        int changes = 0, unsuspendedChanges = 0, announcements = 0;
        explicit Watch(Processor& p) : p(p) {}
        void parameterValueChanged(int, float) override
        {
            ++changes;
            if (!p.isSuspended())
                ++unsuspendedChanges;
        }
        void parameterGestureChanged(int, bool) override {}
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++announcements; }
    } watch(p);
    for (int i = 0; i < ParameterSet::numParameters; ++i)
        p.parameter(i).addListener(&watch);
    p.addChangeListener(&watch);

    // The change broadcast is asynchronous, so pending messages are dispatched before counting.
    p.presets().selectSlot(5);
    p.dispatchPendingMessages();
    EXPECT_GT(watch.changes, 0);
    // Every parameter change of the load happened while processing was suspended.
    EXPECT_EQ(watch.unsuspendedChanges, 0);
    EXPECT_FALSE(p.isSuspended());
    EXPECT_EQ(watch.announcements, 1);
    EXPECT_EQ(p.presets().getCurrentName(), "Five");
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), 18);
    // 5 comes from the selected slot, not from the 1.0 stored in the file.
    EXPECT_EQ(p.roundedParameter(ParameterSet::liveActiveSlot), 5)
        << "the live slot follows the slot, not the file";

    // Slots nobody owns and values outside 0..127 change nothing.
    for (int slot : {6, 128, -1})
    {
        p.presets().selectSlot(slot);
        p.dispatchPendingMessages();
        EXPECT_EQ(p.presets().getCurrentName(), "Five");
        EXPECT_EQ(watch.announcements, 1);
    }
    // Listeners are removed here because `watch` is destroyed before `p`.
    p.removeChangeListener(&watch);
    for (int i = 0; i < ParameterSet::numParameters; ++i)
        p.parameter(i).removeListener(&watch);
}

TEST_F(Presets, ProgramChangesAndTheLiveSlotRecallPresets)
{
    auto xml = settings(3);
    xml.setAttribute("transpose", 0.25);
    writePreset("Three", xml);

    ProcessorRunner runner(44100, 512, 1, presetFolder());
    runner.prepare();
    auto& p = runner.processor;
    const std::vector<float> silence(512, 0.0f);
    // Runs one 512-sample block of silence with the given messages at sample 10, then handles
    // pending updates so a requested load happens before the checks; the buffer returned holds
    // what the block left in it.
    auto block = [&](std::vector<juce::MidiMessage> in)
    {
        juce::MidiBuffer midi;
        for (const auto& m : in)
            midi.addEvent(m, 10);
        runner.runBlock({&silence}, 0, 512, midi);
        p.handleUpdateNowIfNeeded();
        return midi;
    };
    // Name and slot in one string, such as "Three/3".
    auto loads = [&] { return p.presets().getCurrentName() + "/" + juce::String(p.getCurrentPresetSlot()); };

    // Program change 3 on any channel recalls the preset of slot 3, and leaves a controller behind.
    auto out = block({juce::MidiMessage::programChange(2, 3)});
    EXPECT_EQ(loads(), "Three/3");
    // The file's normalised 0.25 loads as -18.
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), -18);
    ASSERT_EQ(out.getNumEvents(), 1);
    const auto cc = (*out.begin()).getMessage();
    // The single event left in the buffer is a controller 35 on the program change's channel.
    EXPECT_TRUE(cc.isControllerOfType(35));
    EXPECT_EQ(cc.getChannel(), 2);

    // The same slot again, and a slot no file owns: nothing is loaded.
    p.setParameterValue(ParameterSet::transpose, 1.0f);
    block({juce::MidiMessage::programChange(1, 3)});
    block({juce::MidiMessage::programChange(1, 5)});
    EXPECT_EQ(loads(), "Three/3");
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), 1) << "no reload of the current preset";

    // Program change 0 recalls the defaults.
    block({juce::MidiMessage::programChange(1, 0)});
    // Program change 0 loads the built-in preset, whose transpose is 0.
    EXPECT_EQ(loads(), "Kova Defaults/0");
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), 0);

    // The live slot: equal to the current slot asks for nothing; another value loads that slot once.
    p.setParameterValue(ParameterSet::transpose, 2.0f);
    // Equals the current slot 0, so no load is asked for.
    p.setParameterValue(ParameterSet::liveActiveSlot, 0.0f);
    block({});
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), 2) << "no reload";
    p.setParameterValue(ParameterSet::liveActiveSlot, 3.0f);
    block({});
    EXPECT_EQ(loads(), "Three/3");
    // The value last seen for the live slot is now 3.
    EXPECT_EQ(p.getSeenSlotValue(), 3);
    // A further block with the live slot unchanged loads nothing again.
    block({});
    EXPECT_EQ(loads(), "Three/3");
}

// Hand-made presets with a comment, a DOCTYPE, a processing instruction or child elements are read,
// loaded and found by the slot scan like any other.
TEST_F(Presets, AnyWellFormedDocumentIsAPreset)
{
    Processor p(Processor::DevicePorts::none, presetFolder());
    const std::pair<const char*, const char*> files[] = {
        {"Comment", "<!-- hand-made --><LUDRA_SETTINGS presetSlot=\"9\" transpose=\"0.75\"/>"},
        {"Doctype", "<?xml version=\"1.0\"?><!DOCTYPE LUDRA_SETTINGS [<!ENTITY up \"0.75\">]>"
                    "<LUDRA_SETTINGS transpose=\"&up;\" presetSlot=\"10\"/>"},
        {"Children", "<LUDRA_SETTINGS presetSlot=\"11\" transpose=\"0.75\"> <?a?>b<x transpose=\"0\"/>"
                     "</LUDRA_SETTINGS>"}};
    std::map<int, juce::String> expected;
    int slot = 9;
    for (const auto& [name, text] : files)
    {
        const auto data = PresetFile::encode(text);
        ASSERT_TRUE(presetFile(name).replaceWithData(data.getData(), data.getSize()));
        expected[slot++] = name;
    }
    EXPECT_EQ(p.presets().findSlots(), expected);
    for (const auto& [s, name] : expected)
    {
        // Reset before each load, so a transpose of 18 proves each file was applied.
        p.setParameterValue(ParameterSet::transpose, 0.0f);
        ASSERT_TRUE(load(p, name).wasOk());
        EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), 18) << name;
        EXPECT_EQ(p.getCurrentPresetSlot(), s) << name;
        ASSERT_NE(p.presets().getCurrentSettings(), nullptr) << name;
    }
}
