#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The processor's 117 parameters: identifiers, ranges, defaults and display
// names, in host order. The identifiers are also the keys of the saved state
// and of preset files, so this table is part of those formats.
namespace ParameterSet
{
enum class Kind
{
    floating,
    integer,
    boolean
};

struct Definition
{
    juce::String id;
    juce::String displayName;
    Kind kind;
    float minimum;
    float maximum;
    float defaultValue;
};

constexpr int numParameters = 117;
constexpr int numPads = 5;
constexpr int numTriggers = 15;
constexpr int numChords = 5;

// Host indices of every parameter. The engine reads them all but `channel2`,
// `on`, `audioGain`, `filter`, `comp`, `ccAttack` and `guitar`, which presets
// keep and nothing reads.
enum Index
{
    latency = 0, // the tracker's trigger delay, in ms ("latency" in files and hosts)
    gain,        // the tracker's level reference, linear ("gain" in files and hosts)
    bends,
    legato,
    convFilter,
    channel1,
    channel2,
    guitar,
    bass,
    wet,
    on,
    audioGain,
    filter,
    comp,
    key,
    mode,
    port,
    pitchBendRange,
    velocityLimit,
    transpose,
    synthSound,
    chord0,
    percEnabled = chord0 + numChords,
    firstPad,
    ccEnabled = firstPad + numPads * 5,
    ccTrigger,
    ccAttack,
    firstTrigger,
    liveActiveSlot = firstTrigger + numTriggers * 4,
    // What hears the input: the tracker (`convFilter` chooses its filter) or the learned ear.
    analysis
};
static_assert(analysis == numParameters - 1);

enum Analysis
{
    analysisTracker = 0,
    analysisLearned = 1
};
// The analysis of a fresh processor: the one that measures best (README, "How well it hears").
constexpr int defaultAnalysis = analysisTracker;

// The five parameters of a pad and the four of a trigger, in host order.
enum PadField
{
    padInput = 0,
    padOutput,
    padVelMin,
    padVelMax,
    padDisabled
};
enum TriggerField
{
    triggerInput = 0,
    triggerNumber,
    triggerValue,
    triggerIsProgramChange
};

// Pad i's parameters: input, output, lowest and highest velocity, disabled.
constexpr int padParameter(int pad, int field)
{
    return firstPad + pad * 5 + field;
}
// Trigger j's parameters: input, number, value, is-program-change.
constexpr int triggerParameter(int trigger, int field)
{
    return firstTrigger + trigger * 4 + field;
}

// Every parameter in host order.
const std::vector<Definition>& definitions();

// A fresh JUCE parameter object for one definition.
std::unique_ptr<juce::RangedAudioParameter> create(const Definition& definition);
} // namespace ParameterSet
