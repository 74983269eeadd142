/*
 * Checks ScannerArguments::parse, which turns a scanner command line into an output path, a
 * progress path, a dead-pedal path and a list of formats, and wantsFormat, which decides whether a
 * format is to be examined. A table of argument lists fixes how the words are read: repeated
 * options keep their last value, unknown words are passed over, and option names must match
 * exactly. A trailing option with no value leaves its field empty. complete() is expected true
 * only when all three paths are set; formats never count towards it.
 */
#include "ScannerArguments.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table: the words given to parse and each field it must produce, with formats
// compared in order and complete being what complete() must return.
struct ArgumentsCase
{
    const char* what;
    juce::StringArray args;
    juce::String output, progress, deadPedal;
    juce::StringArray formats;
    bool complete;
};

TEST(ScannerArguments, ReadLeftToRightWithLastValueWinning)
{
    // In "a value may look like an option" the word after --output is taken as its value, so
    // output becomes "--progress" and the following "p" is left over as a stray word.
    const std::vector<ArgumentsCase> cases{
        {"all three",
         {"--output", "o.xml", "--progress", "p.txt", "--deadpedal", "d"},
         "o.xml",
         "p.txt",
         "d",
         {},
         true},
        {"repeated option keeps the last",
         {"--output", "a", "--output", "b", "--progress", "p", "--deadpedal", "d"},
         "b",
         "p",
         "d",
         {},
         true},
        {"formats collect", {"--format", "VST3", "--format", "lv2"}, "", "", "", {"VST3", "lv2"}, false},
        {"unknown arguments are skipped",
         {"-x", "--output", "o", "stray", "--progress", "p", "--deadpedal", "d"},
         "o",
         "p",
         "d",
         {},
         true},
        {"option names are case sensitive",
         {"--OUTPUT", "o", "--progress", "p", "--deadpedal", "d"},
         "",
         "p",
         "d",
         {},
         false},
        {"last option without value",
         {"--progress", "p", "--deadpedal", "d", "--output"},
         "",
         "p",
         "d",
         {},
         false},
        {"a value may look like an option", {"--output", "--progress", "p"}, "--progress", "", "", {}, false},
        {"no deadpedal", {"--output", "o", "--progress", "p"}, "o", "p", "", {}, false},
    };
    for (const auto& c : cases)
    {
        const auto parsed = ScannerArguments::parse(c.args);
        EXPECT_EQ(parsed.output, c.output) << c.what;
        EXPECT_EQ(parsed.progress, c.progress) << c.what;
        EXPECT_EQ(parsed.deadPedal, c.deadPedal) << c.what;
        EXPECT_EQ(parsed.formats, c.formats) << c.what;
        EXPECT_EQ(parsed.complete(), c.complete) << c.what;
    }
}

TEST(ScannerArguments, FormatNamesCompareIgnoringCase)
{
    // With no --format at all, nothing is filtered, so every format is wanted.
    EXPECT_TRUE(ScannerArguments::parse({}).wantsFormat("LV2"));
    // Naming one format in lower case still matches its upper-case name and shuts out every other
    // format.
    const auto vst3 = ScannerArguments::parse({"--format", "vst3"});
    EXPECT_TRUE(vst3.wantsFormat("VST3"));
    EXPECT_FALSE(vst3.wantsFormat("LV2"));
    // The usage text offers "AU", which names no format class.
    EXPECT_FALSE(ScannerArguments::parse({"--format", "AU"}).wantsFormat("AudioUnit"));
}
} // namespace
