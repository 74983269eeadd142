/*
 * Builds the synth panel's item lists: two fixed entries then one per instrument in the known
 * list, and the built-in instruments, with the mapping from a synthSound value to its item id.
 */
#include "hosting/SynthPanelItems.h"

namespace SynthPanelItems
{
std::vector<Item> external(const juce::KnownPluginList& list)
{
    std::vector<Item> items{{noneId, "None"}, {rescanId, "Rescan plugins..."}};
    const auto types = list.getTypes();
    // The id follows the position in the whole list, so types that are not instruments leave gaps
    // in the ids.
    for (int i = 0; i < types.size(); ++i)
        if (types.getReference(i).isInstrument)
            items.push_back({firstPluginId + i,
                             types.getReference(i).name + " | " + types.getReference(i).pluginFormatName});
    return items;
}

std::vector<Item> internal()
{
    return {{1, "No Sound"}, {2, "Cello"}, {3, "Piano"}, {4, "Saxophone"}, {5, "Drums"}, {6, "Raw Guitar"}};
}

int internalId(int synthSound)
{
    // synthSound 0 to 5 maps to ids 1 to 6, so 2 gives 3, "Piano"; anything else gives 0.
    return synthSound >= 0 && synthSound <= 5 ? synthSound + 1 : 0;
}
} // namespace SynthPanelItems
