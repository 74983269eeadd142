#include "engine/ProcessorState.h"

#include "engine/LudraAudioProcessor.h"
#include "presets/RootElementParser.h"
#include "presets/SettingsDocument.h"

#include <cmath>

const juce::Identifier ProcessorState::tag{"LUDRA_STATE"};

namespace
{
// The text of a state up to its first zero byte; empty unless it is well-formed UTF-8, since the
// framework's string functions step over malformed sequences past the end of the text.
juce::String validText(const char* bytes, int size)
{
    int length = 0;
    while (length < size && bytes[length] != 0)
        ++length;
    if (length == 0 || !juce::CharPointer_UTF8::isValidString(bytes, length))
        return {};
    return juce::String::fromUTF8(bytes, length);
}
} // namespace

std::unique_ptr<juce::XmlElement> ProcessorState::build(const LudraAudioProcessor& processor)
{
    auto xml = std::make_unique<juce::XmlElement>(tag);
    xml->setAttribute("currentPreset", processor.presets().getCurrentName());
    xml->setAttribute("activeViewIndex", processor.views.main);
    xml->setAttribute("activeConversionViewIndex", processor.views.conversion);
    xml->setAttribute("activeMidiViewIndex", processor.views.midi);
    xml->setAttribute("currentPresetSlot", processor.currentPresetSlot.load());
    xml->setAttribute("extPortName", processor.extPortName);
    // The double overload writes enough digits for every normalised value to come back exactly.
    const auto& list = ParameterSet::definitions();
    for (size_t i = 0; i < list.size(); ++i)
        xml->setAttribute(list[i].id, static_cast<double>(processor.parameter(int(i)).getValue()));
    // A child element: readers that know only the attributes pass over it.
    if (processor.hostedInstrument != nullptr)
        if (auto hosted = processor.hostedInstrument->saveChoice())
            xml->addChildElement(hosted.release());
    return xml;
}

void ProcessorState::write(const LudraAudioProcessor& processor, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary(*build(processor), destination);
}

std::unique_ptr<juce::XmlElement> ProcessorState::parse(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    // The framework's wrapper: a magic number, the text's length, the text.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    if (juce::ByteOrder::littleEndianInt(data) != magicXmlNumber)
        return nullptr;
    const auto length =
        static_cast<int>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4));
    if (length <= 0)
        return nullptr;
    auto xml = RootElementParser::parse(
        validText(static_cast<const char*>(data) + 8, juce::jmin(sizeInBytes - 8, length)));
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(tag.toString()))
        return nullptr;
    return xml;
}

bool ProcessorState::restore(LudraAudioProcessor& processor, const void* data, int sizeInBytes)
{
    auto xml = parse(data, sizeInBytes);
    if (xml == nullptr)
        return false;

    const auto name = xml->getStringAttribute("currentPreset", LudraAudioProcessor::defaultPresetName());
    processor.views = {SettingsDocument::readInteger(*xml, "activeViewIndex", 0),
                       SettingsDocument::readInteger(*xml, "activeConversionViewIndex", 0),
                       SettingsDocument::readInteger(*xml, "activeMidiViewIndex", 0)};

    const auto& list = ParameterSet::definitions();
    for (int i = 0; i < ParameterSet::numParameters; ++i)
    {
        auto& p = processor.parameter(i);
        p.setValueNotifyingHost(SettingsDocument::storedValue(*xml, list[size_t(i)].id, p.getDefaultValue()));
    }

    // The live slot is restored with the parameters. The seen slot takes its value, not the preset
    // slot's, so no block takes a state whose two differ for a request to load a preset over it; a
    // block that read the old values meanwhile asks for a slot the message thread finds stale.
    const int liveSlot = processor.roundedParameter(ParameterSet::liveActiveSlot);
    const int slot = SettingsDocument::validSlot(
        SettingsDocument::readInteger(*xml, "currentPresetSlot", liveSlot), liveSlot);
    processor.currentPresetSlot.store(slot);
    processor.seenSlotValue.store(liveSlot);

    processor.setExtPortName(xml->getStringAttribute("extPortName"));
    processor.restoreHostedChoice(xml->getChildByName(SettingsSnapshot::hostedInstrumentTag));
    processor.triggerReleaseRequested.store(true, std::memory_order_relaxed);
    processor.presetManager->restored(name, std::move(xml));
    return true;
}
