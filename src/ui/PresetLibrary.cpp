#include "ui/PresetLibrary.h"

#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"
#include "presets/PresetManager.h"
#include "presets/SettingsDocument.h"

#include <algorithm>

namespace
{
// Suspends processing for its lifetime, leaving someone else's suspension as it was.
class ScopedSuspension
{
  public:
    explicit ScopedSuspension(juce::AudioProcessor& p) : processor(p), wasSuspended(p.isSuspended())
    {
        processor.suspendProcessing(true);
    }
    ~ScopedSuspension()
    {
        if (!wasSuspended)
            processor.suspendProcessing(false);
    }

  private:
    juce::AudioProcessor& processor;
    const bool wasSuspended;
};

juce::Array<juce::File> presetFiles()
{
    const auto folder = PresetFolder::folder();
    if (!folder.isDirectory())
        return {};
    return folder.findChildFiles(juce::File::findFiles, false, "*" + PresetFolder::extension);
}
} // namespace

std::vector<PresetLibrary::Entry> PresetLibrary::list() const
{
    std::map<juce::String, int> slotOf;
    for (const auto& [slot, name] : processor.findPresetSlots())
        slotOf[name] = slot;

    std::vector<Entry> entries;
    for (const auto& file : presetFiles())
    {
        const auto name = file.getFileNameWithoutExtension();
        if (isDefault(name) || PresetFolder::checkName(name).failed())
            continue;
        const auto found = slotOf.find(name);
        entries.push_back({name, found == slotOf.end() ? 0 : found->second});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b)
              {
                  if ((a.slot > 0) != (b.slot > 0))
                      return a.slot > 0;
                  if (a.slot != b.slot)
                      return a.slot < b.slot;
                  const int byName = a.name.compareIgnoreCase(b.name);
                  return byName != 0 ? byName < 0 : a.name < b.name;
              });
    return entries;
}

juce::String PresetLibrary::displayText() const
{
    const int slot = currentSlot();
    return slot >= 1 ? juce::String(slot) + ": " + currentName() : currentName();
}

void PresetLibrary::makeSlotCurrent(int slot)
{
    processor.currentPresetSlot.store(slot);
    // Seen first, so the audio thread does not take the new live slot for a request.
    processor.seenSlotValue.store(slot);
    processor.parameter(ParameterSet::liveActiveSlot).setValueNotifyingHost(float(slot) / 127.0f);
}

juce::Result PresetLibrary::browseTo(const juce::String& name)
{
    if (isDefault(name))
    {
        // Never writes: "Kova Defaults" has no file unless one was put there by hand.
        ScopedSuspension suspended(processor);
        processor.currentPresetName = name;
        return processor.loadPreset();
    }

    const auto file = PresetFolder::fileFor(name);
    juce::MemoryBlock data;
    if (file == juce::File() || !file.existsAsFile() || !file.loadFileAsData(data))
        return juce::Result::fail("The preset \"" + name + "\" no longer exists.");
    if (data.getSize() > size_t(PresetFile::maxFileBytes))
        data.reset(); // no preset: nothing changes

    ScopedSuspension suspended(processor);
    processor.currentPresetName = name;
    PresetManager::applyFileData(processor, data.getData(), data.getSize());
    // A file that does not parse owns no slot; the previous preset's must not stay shown.
    if (processor.currentSettings == nullptr)
        makeSlotCurrent(0);
    return juce::Result::ok();
}

juce::Result PresetLibrary::checkName(const juce::String& name) const
{
    if (isDefault(name))
        return juce::Result::fail("\"" + name + "\" can't be overwritten.");
    return PresetFolder::checkName(name);
}

bool PresetLibrary::wouldOverwrite(const juce::String& name) const
{
    if (name == currentName())
        return false;
    const auto file = PresetFolder::fileFor(name);
    return file != juce::File() && file.exists();
}

juce::Result PresetLibrary::saveAs(const juce::String& name, int slot)
{
    const auto check = checkName(name);
    if (check.failed())
        return check;
    processor.currentPresetName = name;
    makeSlotCurrent(juce::jlimit(0, 127, slot));
    const auto result = processor.savePreset();
    if (result.wasOk() && currentSlot() >= 1)
        releaseSlot(currentSlot(), name);
    return result;
}

void PresetLibrary::releaseSlot(int slot, const juce::String& keeper)
{
    for (const auto& file : presetFiles())
    {
        if (file.getFileNameWithoutExtension() == keeper)
            continue;
        auto xml = PresetFile::parseFlatElement(PresetFile::readText(file));
        if (xml == nullptr || !SettingsDocument::isSettings(*xml) ||
            SettingsDocument::readInteger(*xml, "presetSlot", 0) != slot)
            continue;
        xml->setAttribute("presetSlot", 0);
        PresetFile::writeText(file, xml->toString());
    }
}

juce::Result PresetLibrary::deleteCurrent()
{
    const auto name = currentName();
    if (isDefault(name))
        return juce::Result::fail("\"" + name + "\" can't be deleted.");
    const auto file = PresetFolder::fileFor(name);
    const bool deleted = file != juce::File() && file.deleteFile();

    ScopedSuspension suspended(processor);
    processor.currentPresetName = LudraAudioProcessor::defaultPresetName;
    makeSlotCurrent(0);
    processor.loadPreset();
    return deleted ? juce::Result::ok()
                   : juce::Result::fail("The preset \"" + name + "\" couldn't be deleted.");
}
