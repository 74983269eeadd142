#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Everything a preset holds: every parameter's normalised value, the preset slot, the editor's three
// views, the external MIDI port and the hosted instrument. The parameters carry their identifiers and
// defaults, so documents are written and read without knowing the processor.
struct SettingsSnapshot
{
    // The parameter the host moves to recall a slot; a preset never sets it from its file.
    static constexpr const char* liveSlotId = "liveActiveSlot";
    // The choice between the tracker (0) and the learned ear (1); files without it had the tracker.
    static constexpr const char* analysisId = "analysis";
    // The child element that names the hosted instrument plug-in; without attributes it names none.
    static constexpr const char* hostedInstrumentTag = "HOSTED_INSTRUMENT";

    struct Parameter
    {
        juce::String id;
        float value = 0.0f;        // normalised, 0..1
        float defaultValue = 0.0f; // normalised
    };

    std::vector<Parameter> parameters; // in the host's order
    int slot = 0;                      // 0: no slot ("Kova Defaults" or a preset without one)
    int mainView = 0;
    int convView = 0;
    int midiView = 0;
    juce::String extPortName;
    // The hosted instrument as its element; null where nothing can be hosted (it is then left as it is).
    std::shared_ptr<const juce::XmlElement> hostedInstrument;

    // The factory settings: every parameter at its default, slot and views 0, no external port and no
    // hosted instrument.
    SettingsSnapshot defaults() const
    {
        SettingsSnapshot factory = *this;
        for (auto& p : factory.parameters)
            p.value = p.defaultValue;
        factory.slot = factory.mainView = factory.convView = factory.midiView = 0;
        factory.extPortName = {};
        factory.hostedInstrument = std::make_shared<const juce::XmlElement>(hostedInstrumentTag);
        return factory;
    }
};
