#pragma once

#include "Conversion.h"

#include <juce_graphics/juce_graphics.h>

// The picture of a conversion: a piano roll of the notes (lanes named by note, bends as pitch curves,
// velocity as shade) over the input's waveform, with the tracker's level and confidence below as the
// editor's graphs draw them. Drawn in memory, so it needs no display.
namespace PianoRoll
{
juce::Image draw(const Conversion& conversion, const juce::String& title);

// Draws and writes a PNG file; false when the stream fails. Safe from several threads (one draws at
// a time).
bool write(const Conversion& conversion, const juce::String& title, juce::OutputStream& stream);
} // namespace PianoRoll
