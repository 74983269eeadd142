/*
 * Lets the user pick the built-in instrument and, when an external-synth manager is given, a
 * hosted plug-in, keeping the two boxes consistent. The built-in box uses id = sound + 1, so id 1
 * is sound 0. Picking a built-in id above 1 unloads a hosted plug-in. A plug-in that starts
 * playing sets the built-in box back to id 1 through the manager's callback. Picking "None"
 * restores the built-in chosen earlier. reload() re-reads the parameter and the hosting state, and
 * the destructor clears the callbacks it installed.
 */
#include "ui/SynthPanel.h"

#include "engine/ParameterSet.h"
#include "hosting/ExternalSynthManager.h"
#include "hosting/SynthPanelItems.h"
#include "ui/ludra_lookandfeel.h"

// The manager is optional; without it no external controls are created and paint() skips the
// "External" heading.
SynthPanel::SynthPanel(ProcessorLink& processorLink, ExternalSynthManager* hostManager)
    : link(processorLink), manager(hostManager)
{
    if (manager != nullptr)
    {
        externalSynthSelector = std::make_unique<juce::ComboBox>("externalSynthSelector");
        externalSynthSelector->setTextWhenNothingSelected("Select external instrument");
        externalSynthSelector->setTextWhenNoChoicesAvailable(
            "(no plugins found, browse or drag-and-drop your plugins)");
        externalSynthSelector->setTooltip("Selects an external instrument for playback");
        externalSynthSelector->addListener(this);
        addAndMakeVisible(*externalSynthSelector);

        showExternalGUI = std::make_unique<juce::TextButton>("showExternalGUI");
        showExternalGUI->setButtonText("Show");
        showExternalGUI->setTooltip("Show the external GUI");
        showExternalGUI->addListener(this);
        addAndMakeVisible(*showExternalGUI);

        fillExternalSelector();
        // The built-in instrument falls silent only once a plug-in really plays.
        manager->onInstrumentHosted = [this]
        {
            // Set without notification and written directly, so comboBoxChanged does not run for
            // it.
            internalSynthSelector->setSelectedId(1, juce::dontSendNotification);
            chooseInternal(1);
        };
        // A creation that ended, either way: the box names what plays.
        manager->onHostingChanged = [this] { showHosted(); };
    }

    internalSynthSelector = std::make_unique<juce::ComboBox>("internalSynthSelector");
    internalSynthSelector->setTextWhenNothingSelected("Select Ludra instrument");
    internalSynthSelector->setTextWhenNoChoicesAvailable("(no choices)");
    internalSynthSelector->setTooltip("Selects an embedded Ludra instrument for playback");
    for (const auto& item : SynthPanelItems::internal())
        internalSynthSelector->addItem(item.text, item.id);
    internalSynthSelector->addListener(this);
    addAndMakeVisible(*internalSynthSelector);

    showInternalGUI = std::make_unique<juce::TextButton>("showInternalGUI");
    showInternalGUI->setButtonText("More");
    showInternalGUI->addListener(this);
    // Added hidden; reload() shows it only for sounds above 4.
    addChildComponent(*showInternalGUI);

    setSize(400, 280);
    // reload() touches both boxes, so it runs only after both exist.
    reload();
}

SynthPanel::~SynthPanel()
{
    // Clearing the callbacks prevents the manager from calling into a destroyed panel.
    if (manager != nullptr)
    {
        manager->onInstrumentHosted = nullptr;
        manager->onHostingChanged = nullptr;
    }
}

void SynthPanel::showHosted()
{
    if (externalSynthSelector == nullptr)
        return;
    // With no plug-in known the box asks for one instead.
    const bool nothingKnown = manager->knownPlugins.getNumTypes() == 0 && manager->getInstance() == nullptr;
    externalSynthSelector->setSelectedId(nothingKnown ? 0 : manager->hostedItemId(),
                                         juce::dontSendNotification);
}

void SynthPanel::fillExternalSelector()
{
    externalSynthSelector->clear(juce::dontSendNotification);
    for (const auto& item : SynthPanelItems::external(manager->knownPlugins))
        externalSynthSelector->addItem(item.text, item.id);
}

void SynthPanel::reload()
{
    const int sound = link.builtInInstrument();
    // A value without an item shows no selection; nothing is loaded or written back.
    internalSynthSelector->setSelectedId(SynthPanelItems::internalId(sound), juce::dontSendNotification);
    // The button's visibility follows the sound value, not the box's selection.
    showInternalGUI->setVisible(sound > 4);
    showHosted();
}

void SynthPanel::chooseInternal(int id)
{
    // Id 0 is the box's nothing-selected state.
    if (id <= 0)
        return;
    // The engine loads the instrument when the parameter moves.
    if (id == link.builtInInstrument() + 1)
        return;
    link.chooseBuiltInInstrument(id - 1);
}

void SynthPanel::comboBoxChanged(juce::ComboBox* comboBox)
{
    if (comboBox == internalSynthSelector.get())
    {
        const int id = comboBox->getSelectedId();
        // A built-in instrument chosen to be heard takes over from a hosted plug-in, which would
        // otherwise go on sounding in its place.
        if (manager != nullptr && id > 1 && manager->getInstance() != nullptr)
        {
            manager->unloadExternalSynth();
            showHosted();
        }
        chooseInternal(id);
        return;
    }
    if (comboBox != externalSynthSelector.get() || manager == nullptr)
        return;

    const int id = comboBox->getSelectedId();
    if (id == SynthPanelItems::rescanId)
    {
        manager->rescan();
        fillExternalSelector();
        // The hosted instrument stays while the list still has it; otherwise "None" unloads it.
        const int hosted = manager->hostedItemId();
        // The notification is asynchronous, so the None branch runs after this handler returns.
        externalSynthSelector->setSelectedId(hosted, hosted == SynthPanelItems::noneId
                                                         ? juce::sendNotificationAsync
                                                         : juce::dontSendNotification);
    }
    else if (id == SynthPanelItems::noneId)
    {
        // Leaving the plug-ins brings back the built-in instrument they replaced.
        const bool wasHosting = manager->getInstance() != nullptr;
        manager->unloadExternalSynth();
        if (wasHosting)
        {
            const int before = SynthPanelItems::internalId(manager->builtInChosenBefore());
            internalSynthSelector->setSelectedId(before, juce::dontSendNotification);
            chooseInternal(before);
            reload();
        }
    }
    else if (id >= SynthPanelItems::firstPluginId)
    {
        // Creation uses the device's current rate and block size; the boxes are updated later
        // through the manager's callbacks.
        manager->instantiateExternalSynth(id, link.sampleRate(), link.blockSize());
    }
}

void SynthPanel::buttonClicked(juce::Button* button)
{
    // Only the external Show button has an action here.
    if (manager != nullptr && button == showExternalGUI.get())
        manager->showPluginWindow();
}

void SynthPanel::paint(juce::Graphics& g)
{
    struct Text
    {
        const char* text;
        juce::uint32 colour;
        float height;
        juce::Rectangle<int> box;
    };
    const Text texts[] = {
        {"Embedded Sounds", ludra_lookandfeel::accent, 48.0f, {8, 13, 350, 52}},
        {"Built-in instruments", 0xffffffff, 28.0f, {8, 61, 380, 48}},
        {"Internal", 0xffffffff, 35.1f, {11, 115, 349, 27}},
        {"External", 0xffffffff, 35.1f, {11, 195, 408, 29}},
    };
    for (const auto& t : texts)
    {
        // Without a manager there are no external controls, so their heading is skipped.
        if (manager == nullptr && juce::String(t.text) == "External")
            continue;
        g.setColour(juce::Colour(t.colour));
        g.setFont(ludra_lookandfeel::font(t.height));
        g.drawFittedText(t.text, t.box, juce::Justification::centredLeft, 1, 1.0f);
    }
}

void SynthPanel::resized()
{
    // The external controls exist only with a manager, hence the null checks.
    if (externalSynthSelector != nullptr)
        externalSynthSelector->setBounds(8, 224, 184, 24);
    if (showExternalGUI != nullptr)
        showExternalGUI->setBounds(216, 224, 64, 24);
    internalSynthSelector->setBounds(8, 144, 184, 24);
    showInternalGUI->setBounds(216, 144, 64, 24);
}
