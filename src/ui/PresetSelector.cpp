/*
 * The preset selector steps through an entry index where 0 is the built-in preset and n is
 * entries[n - 1], wrapping at both ends. Each browse first checks for unsaved changes and, if
 * there are any, hands the question to askAboutUnsaved, which may answer later. The answer comes
 * back through a SafePointer into answered(), and only then does browseNow() load. Saving goes
 * through saveCurrentOrAsk(), which falls back to opening the pop-up. refreshPresetList() rebuilds
 * the entries and locates the current preset by name; browseNow() prunes entries whose file fails
 * to load.
 */
#include "ui/PresetSelector.h"

#include "ui/PanelColours.h"
#include "ui/PresetPopUp.h"

const juce::String PresetSelector::unsavedQuestion{
    "The settings differ from the preset as saved. Save them before going to another preset?"};

// The list is read at once, so current and displayText are valid before the first paint.
PresetSelector::PresetSelector(PresetManager& manager, PresetPopUp* popUp) : popUp(popUp), presets(manager)
{
    setSize(272, 50);
    refreshPresetList();
    askAboutUnsaved = [this](const juce::String& name, Answer answer)
    {
        // Drawn without a screen (pictures, tests) there is no one to ask: browsing goes on as before.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            answer(Unsaved::discard);
            return;
        }
        juce::AlertWindow::showYesNoCancelBox(
            juce::MessageBoxIconType::QuestionIcon, "Unsaved changes in \"" + name + "\"", unsavedQuestion,
            "Save", "Don't Save", "Cancel", this,
            juce::ModalCallbackFunction::create(
                [answer](int result) {
                    // The box reports 1 for the first button, 2 for the second and 0 for cancel or
                    // escape, so dismissing it means stay.
                    answer(result == 1 ? Unsaved::save : result == 2 ? Unsaved::discard : Unsaved::stay);
                }));
    };
}

PresetSelector::~PresetSelector() = default;

// The current preset is matched by name; the built-in preset, or a name missing from the list,
// leaves entry 0. For example, with entries [A, B] and B current, current becomes 2.
void PresetSelector::refreshPresetList()
{
    entries = presets.listFiles();
    current = 0;
    const auto name = presets.getCurrentName();
    if (!presets.isDefault(name))
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name)
            {
                current = int(i) + 1;
                break;
            }
    displayText = presets.displayText();
    repaint();
}

juce::String PresetSelector::entryName(int entry) const
{
    // Valid for 0..entries.size() only; entry 0 never touches the vector.
    return entry == 0 ? PresetManager::defaultPresetName : entries[size_t(entry - 1)].name;
}

void PresetSelector::browse(int step)
{
    // Without an asker there is no one to ask, so the browse happens at once as if discarding.
    if (!presets.hasUnsavedChanges() || !askAboutUnsaved)
    {
        browseNow(step);
        return;
    }
    // The answer may arrive after the selector is gone, since the message box is asynchronous, so
    // the callback checks the pointer first.
    juce::Component::SafePointer<PresetSelector> self(this);
    askAboutUnsaved(presets.getCurrentName(),
                    [self, step](Unsaved answer)
                    {
                        if (self != nullptr)
                            self->answered(answer, step);
                    });
}

void PresetSelector::answered(Unsaved answer, int step)
{
    // Staying leaves the current preset and its unsaved settings untouched.
    if (answer == Unsaved::stay)
        return;
    // Not saved (the built-in preset asks for a name first): the browse waits.
    if (answer == Unsaved::save && !saveCurrentOrAsk())
        return;
    browseNow(step);
}

bool PresetSelector::saveCurrentOrAsk()
{
    // The built-in defaults are never overwritten: the pop-up asks for a name instead.
    if (presets.isDefault(presets.getCurrentName()) ||
        presets.saveAs(presets.getCurrentName(), presets.shownSlot()).failed())
    {
        if (popUp != nullptr)
        {
            popUp->showCurrent();
            popUp->setVisible(true);
        }
        return false;
    }
    // Saving can move the preset in the list by slot and change its display text.
    refreshPresetList();
    return true;
}

void PresetSelector::browseNow(int step)
{
    // A file removed behind the program's back is dropped from the list, never
    // recreated; "Kova Defaults" always loads, so this ends.
    for (;;)
    {
        // The modulo wraps both ways. With the built-in plus two files (3 entries), stepping -1
        // from 0 gives (0 - 1 + 3) % 3 = 2, the last file, and stepping +1 from 2 gives 0.
        current = (current + step + entryCount()) % entryCount();
        if (presets.browse(entryName(current)).wasOk())
            break;
        // Entry 0 always loads, so current is at least 1 here. Example: with [A, B, C] and A
        // current, +1 fails on B, which is erased; current drops to 1, and the next pass lands on
        // C. Going -1 from C, B fails and is erased; current stays 2, and the next pass reaches A.
        entries.erase(entries.begin() + (current - 1));
        if (step > 0)
            --current; // the entry that took the removed one's place is next
    }
    displayText = presets.displayText();
    repaint();
    sendChangeMessage();
}

void PresetSelector::mouseDown(const juce::MouseEvent& e)
{
    const int w = getWidth();
    const int x = juce::roundToInt(e.position.x);
    // For the default width of 272, w / 12 is 22, so x above 235 browses forward, x below 37 back,
    // and the rest opens the pop-up.
    if (x > w - 15 - w / 12)
        browse(+1);
    else if (x < w / 12 + 15)
        browse(-1);
    else if (popUp != nullptr)
        popUp->setVisible(true);
}

void PresetSelector::paint(juce::Graphics& g)
{
    const float w = float(getWidth());
    const float h = float(getHeight());
    g.setColour(juce::Colours::white);
    arrangeText(displayText, textArea()).draw(g);

    // Each chevron sits w / 12 from its edge, points outward by 8 pixels and spans 20% to 80% of
    // the height.
    g.setColour(juce::Colour(PanelColours::chevron));
    const juce::PathStrokeType stroke(2.0f);
    juce::Path right, left;
    right.startNewSubPath(w - w / 12, 0.8f * h);
    right.lineTo(w - w / 12 + 8, 0.5f * h);
    right.lineTo(w - w / 12, 0.2f * h);
    left.startNewSubPath(w / 12, 0.8f * h);
    left.lineTo(w / 12 - 8, 0.5f * h);
    left.lineTo(w / 12, 0.2f * h);
    g.strokePath(right, stroke);
    g.strokePath(left, stroke);
}

juce::Rectangle<float> PresetSelector::textArea() const
{
    // Between the arrows.
    const float w = float(getWidth());
    // With width 272 this gives x = 34 and width 204, leaving 12 pixels of gap beside each
    // chevron.
    return {w / 12 + 12, 0.0f, w - 2 * (w / 12 + 12), float(getHeight())};
}

juce::GlyphArrangement PresetSelector::arrangeText(const juce::String& text, juce::Rectangle<float> area)
{
    // Squeezed down to this width, then smaller: a name is never cut.
    constexpr float minimumScale = 0.7f;
    auto font = ludra_lookandfeel::font(30.0f);
    const float natural = font.getStringWidthFloat(text.trim());
    // Shrinks only when even the 0.7 squeeze would exceed 98% of the width. Example: area 204 and
    // natural width 400 give 280 ≥ 199.92, so the 30-point height becomes 30 × 199.92 / 280 ≈
    // 21.4, with 8 as the floor.
    if (natural * minimumScale >= area.getWidth() * 0.98f)
        font.setHeight(
            juce::jmax(8.0f, font.getHeight() * area.getWidth() * 0.98f / (natural * minimumScale)));
    juce::GlyphArrangement glyphs;
    // The remaining excess is taken up by horizontal squeezing down to minimumScale.
    glyphs.addFittedText(font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         juce::Justification::centred, 1, minimumScale);
    return glyphs;
}

juce::String PresetSelector::getTooltip()
{
    return "Used to select preset, use arrows to browse\nClick in the center in order to save (edit the text "
           "to "
           "save as another preset)\notherwise overwrite the current preset.";
}
