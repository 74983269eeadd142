/*
 * Turns text typed into a trigger box into a TriggerMessage, and turns a message back into box
 * text. An optional "PC" or "CC" prefix picks the kind, then a single number or a comma pair fills
 * the fields over the trigger's current message.
 */
#include "ui/TriggerText.h"

#include "ui/MidiNumberText.h"

namespace
{
void accept(const juce::String& text, int& field)
{
    // readMidiNumber decides what counts as a number; when it yields nothing, the field keeps its
    // value.
    if (const auto number = readMidiNumber(text))
        field = *number;
}
} // namespace

TriggerMessage parseTriggerText(const juce::String& text, int selectedId, TriggerMessage current)
{
    TriggerMessage result = current;
    juce::String rest = text;
    bool plain = false;
    if (text.startsWithIgnoreCase("PC"))
    {
        result.isProgramChange = true;
        rest = text.substring(2);
    }
    else
    {
        result.isProgramChange = false;
        // Text with neither prefix is plain, so below the list's selected id may stand in for the
        // number.
        plain = !text.startsWithIgnoreCase("CC");
        if (!plain)
            rest = text.substring(2);
    }

    if (rest.containsChar(','))
    {
        // Parts past the second are ignored; an empty part reads as 0.
        const auto afterComma = rest.fromFirstOccurrenceOf(",", false, false);
        accept(rest.upToFirstOccurrenceOf(",", false, false), result.number);
        accept(afterComma.upToFirstOccurrenceOf(",", false, false), result.value);
        return result;
    }

    // Without a comma the value resets to 127, so typing "CC7" over "CC7,30" gives number 7 and
    // drops the 30.
    result.value = 127;
    if (plain && selectedId >= 1)
        result.number = selectedId;
    else
        accept(rest, result.number);
    return result;
}

juce::String triggerDisplayText(const TriggerMessage& message)
{
    juce::String text = message.isProgramChange ? "PC" : "CC";
    text << message.number;
    if (message.value != 127)
        text << "," << message.value;
    return text;
}
