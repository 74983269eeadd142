// Where the application, the converter and the plug-ins look for LudraScanner: next to the
// executable, then in "../lib/ludra-kova/" from it (an install moved to another prefix), then beside
// the folder of a plug-in's bundle, then in the configured folder.
#include "hosting/ExternalSynthManager.h"

#include <gtest/gtest.h>

namespace
{
struct LookupCase
{
    const char* name;
    std::vector<const char*> present; // scanners that exist, below the temporary folder
    const char* expected;             // "" for none
    const char* executable = "prefix/bin/ludra-kova";
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScannerLookup : public ::testing::TestWithParam<LookupCase>
{
};

TEST_P(ScannerLookup, TakesTheFirstPlaceThatHasIt)
{
    const auto& c = GetParam();
    const auto root = juce::File::createTempFile("lookup");
    for (const auto* path : c.present)
    {
        const auto file = root.getChildFile(path);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText("#!/bin/sh\n"));
    }
    const auto found =
        ExternalSynthManager::findScanner(root.getChildFile(c.executable), root.getChildFile("configured"));
    EXPECT_EQ(found, juce::String(c.expected).isEmpty() ? juce::File() : root.getChildFile(c.expected));
    root.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P(
    Places, ScannerLookup,
    ::testing::Values(LookupCase{"NextToTheExecutableFirst",
                                 {"prefix/bin/LudraScanner", "prefix/lib/ludra-kova/LudraScanner",
                                  "configured/LudraScanner"},
                                 "prefix/bin/LudraScanner"},
                      LookupCase{"ThenBesideAMovedInstall",
                                 {"prefix/lib/ludra-kova/LudraScanner", "configured/LudraScanner"},
                                 "prefix/lib/ludra-kova/LudraScanner"},
                      LookupCase{
                          "ThenTheConfiguredFolder", {"configured/LudraScanner"}, "configured/LudraScanner"},
                      // A folder of that name is no program.
                      LookupCase{"NothingFound", {"prefix/lib/ludra-kova/LudraScanner/x"}, ""},
                      // The plug-ins of an install use its scanner before the configured one.
                      LookupCase{"TheLv2PluginsOfAnInstall",
                                 {"prefix/lib/ludra-kova/LudraScanner", "configured/LudraScanner"},
                                 "prefix/lib/ludra-kova/LudraScanner",
                                 "prefix/lib/lv2/LudraKova.lv2/libLudraKova.so"},
                      LookupCase{"TheVst3PluginOfAnInstall",
                                 {"prefix/lib/ludra-kova/LudraScanner", "configured/LudraScanner"},
                                 "prefix/lib/ludra-kova/LudraScanner",
                                 "prefix/lib/vst3/LudraKova.vst3/Contents/x86_64-linux/LudraKova.so"},
                      // A bundle a user put in a folder of its own: the configured one.
                      LookupCase{"ABundleOutsideAnInstall",
                                 {"home/ludra-kova/LudraScanner", "configured/LudraScanner"},
                                 "configured/LudraScanner",
                                 "home/.lv2/LudraKova.lv2/libLudraKova.so"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
