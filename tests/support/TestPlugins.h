#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Installs the VST3 test fixture under a chosen name. The name decides what it does when examined:
// "...Crash..." dies with SIGSEGV, "...Hang..." never returns, anything else plays a sine.
namespace testplugins
{
inline juce::File builtBundle()
{
    // .../LudraTestInstrument.vst3/Contents/x86_64-linux/LudraTestInstrument.so
    return juce::File(LUDRA_TEST_PLUGIN_BINARY)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory();
}

// Copies the bundle to folder/name.vst3, its binary renamed to match; returns the bundle.
inline juce::File install(const juce::File& folder, const juce::String& name)
{
    const auto source = builtBundle();
    const auto bundle = folder.getChildFile(name + ".vst3");
    folder.createDirectory();
    source.copyDirectoryTo(bundle);
    const auto arch = juce::File(LUDRA_TEST_PLUGIN_BINARY).getParentDirectory().getFileName();
    const auto binaries = bundle.getChildFile("Contents").getChildFile(arch);
    binaries.getChildFile(source.getFileNameWithoutExtension() + ".so")
        .moveFileTo(binaries.getChildFile(name + ".so"));
    return bundle;
}

#ifdef LUDRA_TEST_LV2_BINARY
// Copies the LV2 bundle of the same instrument ("https://ludra-kova.invalid/tests/sine") into folder;
// returns the bundle.
inline juce::File installLv2(const juce::File& folder)
{
    const auto source = juce::File(LUDRA_TEST_LV2_BINARY).getParentDirectory();
    const auto bundle = folder.getChildFile(source.getFileName());
    folder.createDirectory();
    source.copyDirectoryTo(bundle);
    return bundle;
}

inline const juce::String lv2Uri{"https://ludra-kova.invalid/tests/sine"};
#endif

// The user's VST3 folder below the (temporary) home directory.
inline juce::File userVst3Folder()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".vst3");
}

// Removes the plug-ins and "Music/Ludra" that earlier tests of the same process left in the home folder.
inline void clearHome()
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    home.getChildFile(".vst3").deleteRecursively();
    home.getChildFile("Music").deleteRecursively();
}

inline juce::PluginDescription describe(const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle.getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}
} // namespace testplugins
