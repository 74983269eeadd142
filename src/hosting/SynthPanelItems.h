#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The items of the synth panel's two selectors; the ids are what the panel acts on.
namespace SynthPanelItems
{
struct Item
{
    int id;
    juce::String text;
};

constexpr int noneId = 1;
constexpr int rescanId = 2;
constexpr int firstPluginId = 3;

// "None", "Rescan plugins...", then each instrument of the list as "name | format" with the id of its
// position plus 3; types that are not instruments keep their id unused.
std::vector<Item> external(const juce::KnownPluginList& list);

// "No Sound" .. "Raw Guitar": id = synthSound + 1.
std::vector<Item> internal();

// The internal selector's id for a synthSound value; 0 (nothing selected) for a value without item.
int internalId(int synthSound);
} // namespace SynthPanelItems
