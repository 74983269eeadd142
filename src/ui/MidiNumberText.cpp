/*
 * Parses typed MIDI numbers by scanning characters, rejecting input as soon as its value passes
 * 127.
 */
#include "ui/MidiNumberText.h"

std::optional<int> readMidiNumber(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    int value = 0;
    for (; p.isDigit(); ++p)
    {
        value = value * 10 + (*p - '0');
        if (value > 127)
            return std::nullopt; // long digit strings stop here, before any overflow
    }
    // Minus zero is accepted: "-0" gives 0, "-5" gives empty.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}
