/*
 * The "SAVE PRESET" pop-up edits a name and slot and saves them through the preset manager, or
 * deletes the current preset on a second click. mouseDown dispatches by the four fixed button
 * areas, and save() runs its checks in a set order: built-in name, name check, overwrite
 * confirmation, then the save itself. Three pieces of state carry between clicks: whether delete
 * is armed, the notice text shown in place of the question, and the name whose overwrite was
 * already confirmed. showCurrent() resets all of them, while close() clears only the notice and
 * the confirmation before hiding.
 */
#include "ui/PresetPopUp.h"

#include "ui/ludra_lookandfeel.h"

namespace
{
// Fill of the pop-up, the name label and each button area, so captions appear as plain text on one
// surface.
constexpr juce::uint32 background = 0xff333333;
// Used for the CONFIRM caption and for error notices.
constexpr juce::uint32 armedRed = 0xffff4444;
} // namespace

const juce::String PresetPopUp::defaultNotSaved{
    "\"Kova Defaults\" is built in and can't be overwritten: RENAME to save a new preset."};
const juce::String PresetPopUp::defaultNotDeleted{"\"Kova Defaults\" is built in and can't be deleted."};

// Everything is laid out at fixed coordinates inside the 400 by 280 size set below, and
// showCurrent() at the end makes the first view match the manager.
PresetPopUp::PresetPopUp(PresetManager& manager) : presets(manager)
{
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setFont(ludra_lookandfeel::font(40.0f));
    nameLabel.setMinimumHorizontalScale(0.5f); // a long name is squeezed before it is cut
    nameLabel.setEditable(true, false, false); // losing focus keeps the edit
    nameLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    nameLabel.setColour(juce::Label::textWhenEditingColourId, juce::Colours::white);
    nameLabel.setColour(juce::Label::backgroundColourId, juce::Colour(background));
    nameLabel.setColour(juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    nameLabel.setColour(juce::TextEditor::backgroundColourId, juce::Colour(background));
    nameLabel.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    nameLabel.setBounds(0, 95, 400, 40);
    addAndMakeVisible(nameLabel);

    slotLabel.setText("Slot:", juce::dontSendNotification);
    slotLabel.setColour(juce::Label::textColourId, juce::Colour(0xffaaaaaa));
    slotLabel.setFont(ludra_lookandfeel::font(18.0f));
    slotLabel.setBounds(120, 145, 50, 25);
    addAndMakeVisible(slotLabel);

    // Item ids are slot + 1: id 1 means no slot, and ids 2..128 hold slots 1..127. For example,
    // slot 3 is id 4. Id 0 stays free for the box's nothing-selected state.
    slotBox.addItem(juce::String(juce::CharPointer_UTF8("\xe2\x80\x94")), 1); // an em dash: no slot
    for (int slot = 1; slot <= 127; ++slot)
        slotBox.addItem(juce::String(slot), slot + 1);
    slotBox.setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff444444));
    slotBox.setColour(juce::ComboBox::textColourId, juce::Colours::white);
    slotBox.setColour(juce::ComboBox::arrowColourId, juce::Colours::white);
    slotBox.setBounds(170, 145, 80, 25);
    addAndMakeVisible(slotBox);

    setSize(400, 280);
    showCurrent();
}

PresetPopUp::~PresetPopUp() = default;

void PresetPopUp::showCurrent()
{
    // Passing true discards any edit in progress, so a half-typed name never outlives a load.
    nameLabel.hideEditor(true);
    nameLabel.setText(presets.getCurrentName(), juce::dontSendNotification);
    // A shown slot of 0 maps to id 1, the dash.
    slotBox.setSelectedId(presets.shownSlot() + 1, juce::dontSendNotification);
    deleteArmed = false;
    overwriteConfirmedFor.clear();
    setNotice({}, false);
}

void PresetPopUp::setNotice(const juce::String& text, bool isError)
{
    // An empty text brings back the save question in paint().
    notice = text;
    noticeIsError = isError;
    repaint();
}

void PresetPopUp::close()
{
    // The name, slot and armed state are left as they are; only the one-shot confirmation and the
    // notice go.
    overwriteConfirmedFor.clear();
    setNotice({}, false);
    setVisible(false);
}

void PresetPopUp::mouseDown(const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    // Delete is handled first because a click anywhere else disarms it.
    if (deleteArea.contains(pos))
    {
        // The built-in preset never arms, so it can't be deleted even by double clicking.
        if (presets.isDefault(presets.getCurrentName()))
        {
            deleteArmed = false;
            setNotice(defaultNotDeleted, true);
            return;
        }
        // First click only arms; paint() then shows CONFIRM in red, and the next click on the same
        // area deletes.
        if (!deleteArmed)
        {
            deleteArmed = true;
            repaint();
            return;
        }
        deleteArmed = false;
        // The deletion is announced to listeners before the pop-up closes.
        presets.removeCurrent();
        sendChangeMessage();
        close();
        return;
    }

    // Any click outside the delete area, including empty space, cancels an armed delete.
    if (deleteArmed)
    {
        deleteArmed = false;
        repaint();
    }
    if (renameArea.contains(pos))
    {
        nameLabel.showEditor();
    }
    else if (yesArea.contains(pos))
    {
        save();
    }
    else if (noArea.contains(pos))
    {
        // NO throws away the edited name and slot by showing the current ones again, then tells
        // listeners and hides.
        showCurrent();
        sendChangeMessage();
        setVisible(false);
    }
}

void PresetPopUp::save()
{
    // Passing false commits an edit still open in the label, so getText() returns what was typed.
    nameLabel.hideEditor(false);
    const auto name = nameLabel.getText();
    // Checked before checkNewName so the built-in name gets its own explanation rather than a
    // generic refusal.
    if (presets.isDefault(name))
    {
        // Stays open with the reason: closing without a word looked like a save.
        setNotice(defaultNotSaved, true);
        return;
    }
    const auto check = presets.checkNewName(name);
    if (check.failed())
    {
        setNotice(check.getErrorMessage(), true);
        return;
    }
    // The first YES on an existing name only asks. A second YES with the same name passes; editing
    // the name in between asks again. For example, with "Lead" existing, YES, YES saves, but YES,
    // edit to "Pad", YES checks "Pad" afresh.
    if (presets.wouldOverwrite(name) && overwriteConfirmedFor != name)
    {
        overwriteConfirmedFor = name;
        setNotice("\"" + name + "\" exists. YES replaces it.", false);
        return;
    }

    // No slot chosen means no slot, never a jump to the defaults' slot.
    const int slot = juce::jmax(0, slotBox.getSelectedId() - 1);
    // Worked through: nothing selected gives id 0, which jmax turns into slot 0; id 4 gives slot
    // 3.
    const auto result = presets.saveAs(name, slot);
    // Sent before the result is checked, so listeners refresh after a failed save as well.
    sendChangeMessage();
    if (result.failed())
    {
        // A retry after a failure must confirm the overwrite again.
        overwriteConfirmedFor.clear();
        setNotice(result.getErrorMessage(), true);
        return;
    }
    close();
}

void PresetPopUp::paint(juce::Graphics& g)
{
    // Each area is filled with the background before its caption, so the only visible button is
    // its text.
    g.fillAll(juce::Colour(background));
    g.setFont(ludra_lookandfeel::font(28.0f));
    const std::pair<juce::Rectangle<int>, juce::String> captions[] = {
        {renameArea, "RENAME"},
        {deleteArea, deleteArmed ? "CONFIRM" : "DELETE"},
        {noArea, "NO"},
        {yesArea, "YES"}};
    for (const auto& [area, caption] : captions)
    {
        g.setColour(juce::Colour(background));
        g.fillRect(area);
        g.setColour(area == deleteArea && deleteArmed ? juce::Colour(armedRed) : juce::Colours::white);
        g.drawText(caption, area, juce::Justification::centred);
    }

    if (notice.isEmpty())
    {
        g.setColour(juce::Colours::white);
        g.setFont(ludra_lookandfeel::font(30.0f));
        g.drawFittedText("Do you want to save this preset?", 21, 50, 355, 35, juce::Justification::centred,
                         1);
    }
    else
    {
        // Non-error notices, such as the overwrite question, use the accent colour.
        g.setColour(noticeIsError ? juce::Colour(armedRed) : juce::Colour(ludra_lookandfeel::accent));
        g.setFont(ludra_lookandfeel::font(20.0f));
        g.drawFittedText(notice, 21, 50, 355, 40, juce::Justification::centred, 2);
    }
    g.setColour(juce::Colours::white);
    g.setFont(ludra_lookandfeel::font(48.9f));
    // The title is drawn last, above the question or notice.
    g.drawText("SAVE PRESET", 21, 5, 355, 51, juce::Justification::centred);
}
