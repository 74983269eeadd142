#include "presets/PresetManager.h"

#include "engine/LudraAudioProcessor.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"
#include "presets/SettingsDocument.h"

#include <cmath>

juce::Result PresetManager::load(LudraAudioProcessor& processor)
{
    const juce::String name = processor.currentPresetName;
    const auto file = PresetFolder::fileFor(name);
    if (file != juce::File() && file.existsAsFile())
    {
        applyText(processor, PresetFile::readText(file));
        return juce::Result::ok();
    }
    if (name == LudraAudioProcessor::defaultPresetName)
        applyDefaults(processor);
    // Creates the file of a preset that has none (never for the default preset), or refuses a name that
    // can't be a file.
    const auto result = save(processor);
    finishLoad(processor);
    return result;
}

void PresetManager::applyFileData(LudraAudioProcessor& processor, const void* data, size_t size)
{
    applyText(processor, PresetFile::decode(data, size));
}

void PresetManager::applyText(LudraAudioProcessor& processor, const juce::String& text)
{
    auto xml = PresetFile::parseFlatElement(text);
    if (xml != nullptr && SettingsDocument::isSettings(*xml))
    {
        SettingsDocument::apply(processor, *xml);
        processor.currentSettings = std::move(xml);
    }
    else
    {
        processor.currentSettings.reset();
    }
    finishLoad(processor);
}

void PresetManager::applyDefaults(LudraAudioProcessor& processor)
{
    SettingsDocument::setParameters(processor,
                                    [&](int i) { return processor.parameter(i).getDefaultValue(); });
    processor.currentPresetSlot.store(0);
    processor.activeViewIndex = 0;
    processor.activeConversionViewIndex = 0;
    processor.activeMidiViewIndex = 0;
    processor.setExtPortName({});
}

void PresetManager::finishLoad(LudraAudioProcessor& processor)
{
    processor.applyParameters();
    const int slot = processor.currentPresetSlot.load();
    // Seen first, so the audio thread does not take the new live slot for a request.
    processor.seenSlotValue.store(slot);
    processor.parameter(ParameterSet::liveActiveSlot)
        .setValueNotifyingHost(static_cast<float>(slot) / 127.0f);
}

juce::Result PresetManager::save(LudraAudioProcessor& processor)
{
    processor.currentSettings = SettingsDocument::build(processor);
    const juce::String name = processor.currentPresetName;
    if (name == LudraAudioProcessor::defaultPresetName)
        return juce::Result::ok();
    const auto check = PresetFolder::checkName(name);
    if (check.failed())
        return check;
    return PresetFile::writeText(PresetFolder::fileFor(name), processor.currentSettings->toString());
}

std::map<int, juce::String> PresetManager::findSlots()
{
    std::map<int, juce::String> slots;
    const auto folder = PresetFolder::folder();
    if (!folder.isDirectory())
        return slots;
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, false, "*" + PresetFolder::extension))
    {
        const auto name = file.getFileNameWithoutExtension();
        if (PresetFolder::checkName(name).failed())
            continue;
        const auto xml = PresetFile::parseFlatElement(PresetFile::readText(file));
        if (xml == nullptr || !SettingsDocument::isSettings(*xml) || !xml->hasAttribute("presetSlot"))
            continue;
        const int slot = SettingsDocument::readInteger(*xml, "presetSlot", 0);
        if (slot >= 1 && slot <= 127)
            slots[slot] = name;
    }
    return slots;
}

bool PresetManager::selectSlot(LudraAudioProcessor& processor, int slot)
{
    juce::String name;
    if (slot == 0)
    {
        name = LudraAudioProcessor::defaultPresetName;
    }
    else if (slot >= 1 && slot <= 127)
    {
        const auto slots = findSlots();
        const auto found = slots.find(slot);
        if (found == slots.end())
            return false;
        name = found->second;
    }
    else
    {
        return false;
    }

    // No block runs while the parameters change wholesale. Someone else's suspension is left as it was.
    const bool wasSuspended = processor.isSuspended();
    processor.suspendProcessing(true);
    processor.currentPresetName = name;
    load(processor);
    processor.currentPresetSlot.store(slot);
    processor.seenSlotValue.store(slot);
    processor.parameter(ParameterSet::liveActiveSlot)
        .setValueNotifyingHost(static_cast<float>(slot) / 127.0f);
    if (!wasSuspended)
        processor.suspendProcessing(false);

    processor.sendChangeMessage();
    return true;
}
