#pragma once

#include "Conversion.h"
#include "ConvertOptions.h"

#include <juce_core/juce_core.h>

#include <string>

// The notes of a MIDI output, and the listings people and programs read.
namespace NoteListing
{
// Pairs each note-on with the note-off that ends it; pitch bends go to the notes sounding on their
// channel. `bendRange` is the receiver's range in semitones.
std::vector<ListedNote> notesOf(const std::vector<TimedMessage>& messages, float bendRange);

// Note name with octave, middle C (60) being C4.
juce::String noteName(int note);

// One listing of a conversion. `file` names the input in csv and json (and heads a text listing) when
// not empty. Each takes time in proportion to its length.
std::string notes(const Conversion& conversion, ConvertOptions::Format format, const juce::String& file);
std::string messages(const Conversion& conversion, ConvertOptions::Format format, const juce::String& file);
std::string trackerEvents(const Conversion& conversion, ConvertOptions::Format format,
                          const juce::String& file);
// What a JSON object holds besides the file name.
struct JsonParts
{
    bool notes = false, messages = false, trackerEvents = false;
};
std::string json(const Conversion& conversion, const juce::String& file, JsonParts parts);
} // namespace NoteListing
