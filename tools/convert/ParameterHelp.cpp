/*
 * Turns each engine parameter index into command-line help: a one-line meaning, the range --set
 * accepts, and the value a name such as "dorian" or "Eb" stands for. The name tables below serve
 * both valueForName and namesOf, and their positions fix the stored values: a key name maps to its
 * position plus 2, a mode name to its position plus 1, a sound name to its position. listing walks
 * every definition and joins acceptedRange, formatNumber and meaning into one aligned row per
 * parameter.
 */
#include "ParameterHelp.h"

#include "engine/ParameterSet.h"

#include <array>
#include <cstdio>

namespace
{
using namespace ParameterSet;

// Sharp spellings in pitch-class order; position i is key value i + 2, so "C" is 2 and "B" is 13,
// with 1 meaning off.
const std::array<const char*, 12> keyNames{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Flat spellings at the same positions, so "Eb" and "D#" both give 5; the natural notes appear in
// both tables.
const std::array<const char*, 12> flatKeyNames{"C",  "Db", "D",  "Eb", "E",  "F",
                                               "Gb", "G",  "Ab", "A",  "Bb", "B"};
// Position i is mode value i + 1: "chromatic" is 1, "minor" is 7.
const std::array<const char*, 8> modeNames{"chromatic", "major",      "dorian", "phrygian",
                                           "lydian",    "mixolydian", "minor",  "locrian"};
// Position equals the synthSound value, matching the meaning text: "cello" is 1, "off" is 6.
const std::array<const char*, 7> soundNames{"none", "cello", "piano", "saxophone", "drums", "input", "off"};

// The family index (pad or trigger number) and field of a repeated parameter.
juce::String familyMeaning(int index)
{
    // Pads take five consecutive indices each, from firstPad up to ccEnabled; the quotient picks
    // the pad and the remainder the field, so firstPad + 7 is field 2 of pad 1, its lowest output
    // velocity.
    if (index >= firstPad && index < ccEnabled)
    {
        const int pad = (index - firstPad) / 5;
        const juce::String p(pad);
        switch ((index - firstPad) % 5)
        {
        case 0:
            return "played note that triggers pad " + p + "; -1 = none";
        case 1:
            return "note sent for pad " + p;
        case 2:
            return "lowest output velocity of pad " + p;
        case 3:
            return "highest output velocity of pad " + p;
        default:
            return "pad " + p + " ignored";
        }
    }
    // Triggers take four indices each, from firstTrigger up to liveActiveSlot, split the same way:
    // firstTrigger + 9 is field 1 of trigger 2.
    if (index >= firstTrigger && index < liveActiveSlot)
    {
        const juce::String t((index - firstTrigger) / 4);
        switch ((index - firstTrigger) % 4)
        {
        case 0:
            return "played note that fires trigger " + t + "; -1 = none";
        case 1:
            return "controller number of trigger " + t + ", or program number when ccIsPC" + t;
        case 2:
            return "controller value of trigger " + t;
        default:
            return "trigger " + t + " sends a program change instead of a control change";
        }
    }
    // Harmony notes are numbered from chord0, one index per note.
    if (index >= chord0 && index < chord0 + numChords)
        return "harmony note " + juce::String(index - chord0) +
               " in scale steps from the played note (3 = a third above, -3 below); 0 = none";
    // An index in none of the families gets an empty meaning.
    return {};
}

juce::String formatNumber(float value)
{
    char text[32];
    // %g keeps up to six significant digits and drops trailing zeros, so 0.5 prints "0.5", 20
    // prints "20" and 1000000 prints "1e+06".
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}
} // namespace

namespace ParameterHelp
{
juce::String meaning(int index)
{
    // Single parameters are matched by their own index; anything else falls through to the
    // repeated families.
    switch (index)
    {
    case latency:
        return "trigger delay in ms: how long the tracker may wait before it accepts a note";
    case gain:
        return "level reference of the tracker (linear); notes quieter than about 30 dB below it are ignored";
    case bends:
        return "follow pitch bends of the sounding note";
    case legato:
        return "new notes from pitch changes without a new attack (legato)";
    case convFilter:
        return "FILTER: a still sounding note does not hide the next one (off = the unfiltered tracker)";
    case analysis:
        return "what hears the input: 0 = the tracker (FILTER chooses how), 1 = the learned ear";
    case channel1:
        return "tracked channel of a stereo input: 1 = left, 0 = right (ludra-convert: --channel)";
    case bass:
        return "BASS: every note the tracker can start moves ten semitones down, to E1 (41 Hz) .. B5";
    case guitar:
        return "the standard range, notes from D2; changes nothing on its own";
    case channel2:
    case on:
    case audioGain:
    case filter:
    case comp:
    case ccAttack:
        return "stored with presets; changes nothing";
    case wet:
        return "the input is copied to the output (heard with synthSound=5)";
    case key:
        return "auto tune key: 1 = off, 2 .. 13 = C .. B (names: off, C, C#, Db, ... B)";
    case mode:
        return "auto tune scale: 1 = chromatic, 2 .. 8 = major, dorian, phrygian, lydian, mixolydian, minor, "
               "locrian";
    case port:
        return "MIDI channel 1 .. 16 of the messages sent (and of the MIDI file)";
    case pitchBendRange:
        return "pitch-bend range in semitones of the receiving instrument";
    case velocityLimit:
        return "highest note-on velocity sent";
    case transpose:
        return "transposition in semitones";
    case synthSound:
        return "built-in sound: 0 none, 1 cello, 2 piano, 3 saxophone, 4 drums, 5 the input, 6 off";
    case percEnabled:
        return "percussion mode: played notes trigger the pads";
    case ccEnabled:
        return "program/control change triggers on";
    case ccTrigger:
        return "played note that arms the triggers; -1 = none";
    case liveActiveSlot:
        return "preset slot chosen by a host";
    default:
        return familyMeaning(index);
    }
}

void acceptedRange(int index, double& minimum, double& maximum)
{
    // Starts from the definition's stored limits; index must be a valid position in definitions(),
    // since it is used without a check.
    const auto& d = definitions()[size_t(index)];
    minimum = d.minimum;
    maximum = d.maximum;
    // Key, mode and port get the ranges their meaning texts describe instead: 1 .. 13, 1 .. 8 and
    // 1 .. 16.
    if (index == key)
    {
        minimum = 1;
        maximum = 13;
    }
    else if (index == mode)
    {
        minimum = 1;
        maximum = 8;
    }
    else if (index == port)
    {
        minimum = 1;
        maximum = 16;
    }
}

bool valueForName(int index, const juce::String& name, double& value)
{
    // Matching ignores case and surrounding spaces, so " Dorian " finds mode 3.
    const auto lower = name.trim().toLowerCase();
    if (index == key)
    {
        // "off" is checked apart because it has no place in the key tables.
        if (lower == "off")
        {
            value = 1;
            return true;
        }
        for (size_t i = 0; i < keyNames.size(); ++i)
            if (lower == juce::String(keyNames[i]).toLowerCase() ||
                lower == juce::String(flatKeyNames[i]).toLowerCase())
            {
                // Plus two because value 1 is off: "D" at position 2 gives 4.
                value = double(i) + 2;
                return true;
            }
    }
    else if (index == mode)
    {
        for (size_t i = 0; i < modeNames.size(); ++i)
            if (lower == modeNames[i])
            {
                value = double(i) + 1;
                return true;
            }
        // Two synonyms outside the table: ionian gives major (2), aeolian gives minor (7).
        if (lower == "ionian" || lower == "aeolian")
        {
            value = lower == "ionian" ? 2 : 7;
            return true;
        }
    }
    else if (index == synthSound)
    {
        for (size_t i = 0; i < soundNames.size(); ++i)
            if (lower == soundNames[i])
            {
                value = double(i);
                return true;
            }
    }
    // Also false for every parameter other than key, mode and synthSound; value is then left
    // untouched.
    return false;
}

juce::String namesOf(int index)
{
    juce::StringArray names;
    if (index == key)
    {
        // Only the sharp spellings are listed, though valueForName accepts the flat ones too.
        names.add("off");
        for (const auto* n : keyNames)
            names.add(n);
    }
    else if (index == mode)
        for (const auto* n : modeNames)
            names.add(n);
    else if (index == synthSound)
        for (const auto* n : soundNames)
            names.add(n);
    return names.joinIntoString(", ");
}

juce::String listing()
{
    juce::String text;
    const auto& all = definitions();
    // Rows follow definition order, and each row's range comes from acceptedRange, so it shows
    // what --set accepts rather than the stored limits.
    for (int i = 0; i < int(all.size()); ++i)
    {
        const auto& d = all[size_t(i)];
        double lo = 0, hi = 0;
        acceptedRange(i, lo, hi);
        // A boolean parameter shows "0 or 1" instead of a numeric range.
        const juce::String range = d.kind == Kind::boolean
                                       ? juce::String("0 or 1")
                                       : formatNumber(float(lo)) + " .. " + formatNumber(float(hi));
        char line[96];
        // Fixed-width, left-aligned columns keep the meanings lined up; snprintf cuts the row at
        // 95 characters should id, range and default together run longer.
        std::snprintf(line, sizeof(line), "%-16s %-12s default %-6s ", d.id.toRawUTF8(), range.toRawUTF8(),
                      formatNumber(d.defaultValue).toRawUTF8());
        text << line << meaning(i) << "\n";
    }
    return text;
}
} // namespace ParameterHelp
