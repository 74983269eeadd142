#pragma once

#include <juce_core/juce_core.h>

// The message a note trigger sends, as typed into its box: "PCX" (program
// change X), "PCX,Y" (program change X with echo value Y) or "CCX,Y"
// (controller X, value Y); a bare number is a controller.
struct TriggerMessage
{
    int number = 64;
    int value = 127; // 127: no value given
    bool isProgramChange = false;

    bool operator==(const TriggerMessage& other) const
    {
        return number == other.number && value == other.value && isProgramChange == other.isProgramChange;
    }
};

// Reads typed text over the trigger's current message. A number outside
// 0..127 (however many digits it has) leaves that field as it was; text that
// is no number reads as 0. `selectedId` is the box's selected item (0: none),
// which a bare number picked from the list arrives as.
TriggerMessage parseTriggerText(const juce::String& text, int selectedId, TriggerMessage current);

// "PC5", "CC64", "PC12,0": the value is shown only when it is not 127.
juce::String triggerDisplayText(const TriggerMessage& message);
