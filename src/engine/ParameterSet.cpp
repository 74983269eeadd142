/*
 * Builds, once and in host-index order, the definition of every parameter (identifier, shown name,
 * kind, range, default) and turns a definition into a framework parameter. A parameter's host
 * index is its position in the list, so the order of the add calls fixes both the index and the
 * shown name. Reordering or inserting calls shifts every later index. A debug check compares the
 * list's length with numParameters.
 */
#include "engine/ParameterSet.h"

#include "tracker/TrackerDefaults.h"

namespace ParameterSet
{
namespace
{
// The first five show their identifier as it is; later ones capitalise it,
// and "cc..." identifiers begin with "CC".
juce::String displayNameFor(const juce::String& id, int index)
{
    // Indices 0 to 4 are latency, gain, bends, legato and convFilter, which keep their identifier.
    if (index < 5)
        return id;
    // "ccEnabled" becomes "CCEnabled"; the rest of the identifier is left as it is.
    if (id.startsWith("cc"))
        return "CC" + id.substring(2);
    // Each word of an underscored identifier is capitalised: "Audio_Gain".
    juce::String name;
    bool capitalise = true;
    // The first character is capitalised, then each one after an underscore, and the underscore
    // itself is kept: "percInput0" gives "PercInput0".
    for (auto c : id)
    {
        name += capitalise ? juce::CharacterFunctions::toUpperCase(c) : c;
        capitalise = c == '_';
    }
    return name;
}

std::vector<Definition> buildDefinitions()
{
    std::vector<Definition> list;
    auto add = [&list](const juce::String& id, Kind kind, float lo, float hi, float def)
    {
        // The size is read before the push, so it equals the new entry's index and the index-based
        // naming above.
        const int index = static_cast<int>(list.size());
        list.push_back({id, displayNameFor(id, index), kind, lo, hi, def});
    };
    auto addBool = [&add](const juce::String& id, bool def)
    { add(id, Kind::boolean, 0.0f, 1.0f, def ? 1.0f : 0.0f); };
    auto addInt = [&add](const juce::String& id, int lo, int hi, int def)
    { add(id, Kind::integer, float(lo), float(hi), float(def)); };
    auto addFloat = [&add](const juce::String& id, float lo, float hi, float def)
    { add(id, Kind::floating, lo, hi, def); };

    addFloat("latency", 2.0f, 20.0f, TrackerDefaults::triggerDelayMs);
    addFloat("gain", 0.01f, 0.99f, TrackerDefaults::gain);
    addBool("bends", false);
    addBool("legato", false);
    addBool("convFilter", true);
    addBool("channel1", true);
    addBool("channel2", false);
    addBool("guitar", true);
    addBool("bass", false);
    addBool("wet", false);
    addBool("on", false);
    addInt("audio_gain", 0, 100, 25);
    addInt("filter", 0, 100, 50);
    addInt("comp", 0, 100, 0);
    addInt("key", 0, 100, 2);
    addInt("mode", 0, 100, 1);
    addInt("port", 0, 100, 1);
    addFloat("pitchBendRange", 0.0f, 48.0f, 2.0f);
    addInt("velocityLimit", 0, 127, 127);
    addInt("transpose", -36, 36, 0);
    addInt("synthSound", 0, 6, 2);
    for (int i = 0; i < numChords; ++i)
        addInt("chord" + juce::String(i), -36, 36, 0);
    addBool("percEnabled", false);
    // Kick, snare, hat, crash and the crash a tone up: five pads, five sounds. Presets and states
    // carry every pad's note, so only a file without one takes this.
    const int padOutputs[numPads] = {60, 62, 64, 66, 68};
    // Each pad adds its five parameters together, so pad i's parameters follow one another and the
    // next pad's come after them.
    for (int i = 0; i < numPads; ++i)
    {
        const juce::String n(i);
        // -1, the default, leaves the pad with no input note.
        addInt("percInput" + n, -1, 127, -1);
        addInt("percOutput" + n, 0, 127, padOutputs[i]);
        addInt("percVelMin" + n, 1, 127, 1);
        addInt("percVelMax" + n, 1, 127, 127);
        addBool("percDisabled" + n, false);
    }
    addBool("ccEnabled", false);
    addInt("ccTrigger", -1, 127, -1);
    addInt("ccAttack", 100, 500, 300);
    for (int j = 0; j < numTriggers; ++j)
    {
        const juce::String n(j);
        addInt("ccInput" + n, -1, 127, -1);
        // The defaults run upwards from 64: trigger 0 gets 64, trigger 1 gets 65.
        addInt("ccNumber" + n, 0, 127, 64 + j);
        addInt("ccValue" + n, 0, 127, 127);
        addBool("ccIsPC" + n, false);
    }
    addInt("liveActiveSlot", 0, 127, 0);
    addInt("analysis", analysisTracker, analysisLearned, defaultAnalysis);
    jassert(list.size() == numParameters);
    return list;
}
} // namespace

const std::vector<Definition>& definitions()
{
    // A function-local static is built on the first call only, so every caller shares one list.
    static const std::vector<Definition> list = buildDefinitions();
    return list;
}

std::unique_ptr<juce::RangedAudioParameter> create(const Definition& d)
{
    // The version hint 0 goes with every identifier.
    const juce::ParameterID id{d.id, 0};
    switch (d.kind)
    {
    case Kind::floating:
        return std::make_unique<juce::AudioParameterFloat>(
            id, d.displayName, juce::NormalisableRange<float>(d.minimum, d.maximum), d.defaultValue);
    case Kind::integer:
        return std::make_unique<juce::AudioParameterInt>(id, d.displayName, int(d.minimum), int(d.maximum),
                                                         int(d.defaultValue));
    // The boolean case leaves the switch and takes the return below, where a default from 0.5 up
    // means on.
    case Kind::boolean:
        break;
    }
    return std::make_unique<juce::AudioParameterBool>(id, d.displayName, d.defaultValue >= 0.5f);
}
} // namespace ParameterSet
