#pragma once

#include "Conversion.h"
#include "ConvertOptions.h"

#include <juce_core/juce_core.h>

// The notes of a MIDI output, and the listings people and programs read.
namespace NoteListing
{
// Pairs each note-on with the note-off that ends it; pitch bends go to the notes sounding on their
// channel. `bendRange` is the receiver's range in semitones.
std::vector<ListedNote> notesOf(const std::vector<TimedMessage>& messages, float bendRange);

// Note name with octave, middle C (60) being C4.
juce::String noteName(int note);

// One listing of a conversion. `file` names the input in csv and json (and heads a text listing) when
// not empty.
juce::String notes(const Conversion& conversion, ConvertOptions::Format format, const juce::String& file);
juce::String messages(const Conversion& conversion, ConvertOptions::Format format, const juce::String& file);
// One JSON object: the file name and the notes and/or the messages.
juce::String json(const Conversion& conversion, const juce::String& file, bool withNotes, bool withMessages);
} // namespace NoteListing
