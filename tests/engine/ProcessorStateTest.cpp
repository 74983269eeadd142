#include "engine/LudraAudioProcessor.h"
#include "engine/ParameterSet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
using Processor = LudraAudioProcessor;

std::vector<float> normalisedValues(const Processor& p)
{
    std::vector<float> values;
    for (int i = 0; i < ParameterSet::numParameters; ++i)
        values.push_back(p.parameter(i).getValue());
    return values;
}

juce::MemoryBlock stateOf(Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

juce::MemoryBlock wrap(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

// Any text in the framework's binary wrapper.
juce::MemoryBlock wrapText(const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(int(text.getNumBytesAsUTF8()));
    out << text;
    return out.getMemoryBlock();
}

// Every parameter to a value of its own kind away from its default: fractional values for floats
// (ones the framework's six-digit text would not give back), whole numbers for the rest.
void scramble(Processor& p, uint32_t seed)
{
    std::mt19937 rng(seed);
    const auto& list = ParameterSet::definitions();
    for (int i = 0; i < ParameterSet::numParameters; ++i)
    {
        const auto& d = list[size_t(i)];
        std::uniform_real_distribution<float> dist(d.minimum, d.maximum);
        float v = dist(rng);
        if (d.kind != ParameterSet::Kind::floating)
            v = std::round(v);
        if (v == d.defaultValue)
            v = d.kind == ParameterSet::Kind::floating ? (d.minimum + d.maximum) / 3.0f : d.maximum;
        p.setParameterValue(i, v);
    }
}

struct Snapshot
{
    std::vector<float> values;
    juce::String preset, port;
    int slot, seen, views[3];

    explicit Snapshot(const Processor& p)
        : values(normalisedValues(p)), preset(p.presets().getCurrentName()), port(p.getExtPortName()),
          slot(p.getCurrentPresetSlot()),
          seen(p.getSeenSlotValue()), views{p.getViewIndices().main, p.getViewIndices().conversion,
                                            p.getViewIndices().midi}
    {
    }

    bool operator==(const Snapshot& o) const
    {
        return values == o.values && preset == o.preset && port == o.port && slot == o.slot &&
               seen == o.seen && views[0] == o.views[0] && views[1] == o.views[1] && views[2] == o.views[2];
    }
};
} // namespace

TEST(ProcessorState, RoundTripGivesBackEveryParameterExactly)
{
    Processor p(Processor::DevicePorts::none);
    scramble(p, 1);
    p.setParameterValue(ParameterSet::latency, 7.3f);
    ASSERT_TRUE(p.presets().saveAs("Night Set", 12).wasOk());
    p.setViewIndices({2, 1, 3});
    p.setExtPortName("Some Port");
    const auto saved = stateOf(p);
    const auto before = normalisedValues(p);

    p.setParameterValue(ParameterSet::latency, 15.0f);
    p.setParameterValue(ParameterSet::transpose, -12.0f);
    p.setParameterValue(ParameterSet::bends, p.parameterOn(ParameterSet::bends) ? 0.0f : 1.0f);
    ASSERT_TRUE(p.presets().saveAs("Other", 0).wasOk());
    p.setViewIndices({2, 1, 0});

    p.setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_EQ(normalisedValues(p), before);
    EXPECT_FLOAT_EQ(p.parameterValue(ParameterSet::latency), 7.3f);
    EXPECT_EQ(p.presets().getCurrentName(), "Night Set");
    EXPECT_EQ(p.getCurrentPresetSlot(), 12);
    EXPECT_EQ(p.getSeenSlotValue(), 12);
    EXPECT_TRUE((p.getViewIndices() == Processor::ViewIndices{2, 1, 3}));
    EXPECT_EQ(p.getExtPortName(), "Some Port") << "an unknown port name is kept and saved again";

    // The saved preset is the reference of the unsaved-changes check: a restore that matches it
    // shows no changes.
    ASSERT_NE(p.presets().getCurrentSettings(), nullptr);
    EXPECT_FALSE(p.presets().hasUnsavedChanges());

    // And a second save writes the same bytes.
    EXPECT_EQ(stateOf(p), saved);
}

TEST(ProcessorState, AttributesInTheirOrderWithNormalisedValues)
{
    Processor p(Processor::DevicePorts::none);
    p.setParameterValue(ParameterSet::gain, 0.5f);
    const auto block = stateOf(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), int(block.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "LUDRA_STATE");
    EXPECT_EQ(xml->getNumChildElements(), 0);
    ASSERT_EQ(xml->getNumAttributes(), 6 + ParameterSet::numParameters);
    const char* first[] = {"currentPreset",       "activeViewIndex",   "activeConversionViewIndex",
                           "activeMidiViewIndex", "currentPresetSlot", "extPortName"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(xml->getAttributeName(i), first[i]);
    for (int i = 0; i < ParameterSet::numParameters; ++i)
        EXPECT_EQ(xml->getAttributeName(6 + i), ParameterSet::definitions()[size_t(i)].id);
    EXPECT_EQ(xml->getStringAttribute("currentPreset"), "Kova Defaults");
    EXPECT_DOUBLE_EQ(xml->getDoubleAttribute("gain"), double(p.parameter(ParameterSet::gain).getValue()));
    EXPECT_EQ(xml->getStringAttribute("liveActiveSlot"), "0.0");
}

TEST(ProcessorState, ForeignOrShortDataChangesNothing)
{
    Processor p(Processor::DevicePorts::none);
    scramble(p, 2);
    ASSERT_TRUE(p.presets().saveAs("Kept", 0).wasOk());
    const Snapshot before(p);
    const auto good = stateOf(p);

    juce::XmlElement other("SOME_OTHER_STATE");
    other.setAttribute("latency", 0.9);
    std::vector<juce::MemoryBlock> inputs;
    inputs.emplace_back(good.getData(), 8); // header only
    inputs.emplace_back(good.getData(), 4);
    inputs.emplace_back();         // empty
    inputs.push_back(wrap(other)); // another element
    auto badMagic = good;
    static_cast<char*>(badMagic.getData())[0] ^= 1; // another magic number
    inputs.push_back(badMagic);
    auto truncated = juce::MemoryBlock(good.getData(), good.getSize() / 2);
    inputs.push_back(truncated); // text cut in half: does not parse
    auto negative = good;
    static_cast<unsigned char*>(negative.getData())[7] = 0x80; // text length below 0
    inputs.push_back(negative);
    // Malformed UTF-8 (the framework's string functions would read past the end of it).
    auto malformed = good;
    static_cast<unsigned char*>(malformed.getData())[8 + 2] = 0xf0;
    inputs.push_back(malformed);
    // Documents that are not well-formed: unclosed nesting, entities without end, and external
    // entities, which are never read.
    juce::String nested = "<LUDRA_STATE latency=\"0.9\">";
    for (int i = 0; i < 100; ++i)
        nested << "<a>";
    inputs.push_back(wrapText(nested));
    juce::String laughs = "<!DOCTYPE LUDRA_STATE [<!ENTITY a0 \"ha\">";
    for (int i = 1; i < 30; ++i)
        laughs << "<!ENTITY a" << i << " \"&a" << (i - 1) << ";&a" << (i - 1) << ";\">";
    laughs << "]><LUDRA_STATE latency=\"0.5\">&a29;</LUDRA_STATE>";
    inputs.push_back(wrapText(laughs));
    inputs.push_back(wrapText("<!DOCTYPE LUDRA_STATE [<!ENTITY x SYSTEM \"/etc/hostname\">]>"
                              "<LUDRA_STATE latency=\"0.5\">&x;</LUDRA_STATE>"));
    inputs.push_back(wrapText("<!DOCTYPE LUDRA_STATE [<!ENTITY x SYSTEM \"/etc/hostname\">]>"
                              "<LUDRA_STATE latency=\"&x;\"/>"));

    scramble(p, 3);
    ASSERT_TRUE(p.presets().saveAs("Changed", 0).wasOk());
    const Snapshot changed(p);
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        p.setStateInformation(inputs[i].getData(), int(inputs[i].getSize()));
        EXPECT_TRUE(Snapshot(p) == changed) << "input " << i;
    }
    p.setStateInformation(nullptr, 100);
    EXPECT_TRUE(Snapshot(p) == changed);
    p.setStateInformation(good.getData(), int(good.getSize()));
    EXPECT_TRUE(Snapshot(p) == before);
}

TEST(ProcessorState, MissingAttributesTakeDefaultsAndTheSlotFollowsTheLiveSlot)
{
    Processor p(Processor::DevicePorts::none);
    scramble(p, 4);
    p.setViewIndices({3, 0, 0});
    p.setExtPortName("Old");

    // A state from an older version: a few parameters, no slot, views or port, and the name in
    // another case.
    juce::XmlElement xml("ludra_state");
    xml.setAttribute("latency", 0.25);
    xml.setAttribute("liveActiveSlot", 9.0 / 127.0);
    xml.setAttribute("unknownThing", 3);
    xml.setAttribute("transpose", "not a number");
    xml.setAttribute("gain", "nan");
    xml.setAttribute("velocityLimit", 7.5);
    xml.setAttribute("pitchBendRange", "1e-99999999999");
    xml.setAttribute("activeMidiViewIndex", "99999999999999");
    const auto block = wrap(xml);
    p.setStateInformation(block.getData(), int(block.getSize()));

    EXPECT_FLOAT_EQ(p.parameterValue(ParameterSet::latency), 2.0f + 0.25f * 18.0f);
    EXPECT_EQ(p.roundedParameter(ParameterSet::liveActiveSlot), 9);
    EXPECT_EQ(p.getCurrentPresetSlot(), 9);
    EXPECT_EQ(p.getSeenSlotValue(), 9);
    EXPECT_EQ(p.roundedParameter(ParameterSet::transpose), -36) << "text that is no number reads as 0";
    EXPECT_FLOAT_EQ(p.parameterValue(ParameterSet::gain), 0.23f) << "a non-finite value takes the default";
    EXPECT_EQ(p.roundedParameter(ParameterSet::velocityLimit), 127) << "values beyond 1 are clamped";
    EXPECT_FLOAT_EQ(p.parameterValue(ParameterSet::pitchBendRange), 2.0f) << "a number out of range: default";
    EXPECT_EQ(p.getViewIndices().midi, 0);
    for (int i = 0; i < ParameterSet::numParameters; ++i)
    {
        const auto& id = ParameterSet::definitions()[size_t(i)].id;
        if (!xml.hasAttribute(id))
        {
            EXPECT_EQ(p.parameter(i).getValue(), p.parameter(i).getDefaultValue()) << id;
        }
    }
    EXPECT_EQ(p.presets().getCurrentName(), "Kova Defaults");
    EXPECT_EQ(p.getViewIndices().main, 0);
    EXPECT_EQ(p.getExtPortName(), "");
}

TEST(ProcessorState, SlotOutsideTheRangeFollowsTheLiveSlot)
{
    Processor p(Processor::DevicePorts::none);
    juce::XmlElement xml("LUDRA_STATE");
    xml.setAttribute("liveActiveSlot", 4.0 / 127.0);
    xml.setAttribute("currentPresetSlot", 500);
    const auto block = wrap(xml);
    p.setStateInformation(block.getData(), int(block.getSize()));
    EXPECT_EQ(p.getCurrentPresetSlot(), 4);
}

// Any well-formed document is read, whatever else it holds besides the element's attributes:
// comments, processing instructions, a DOCTYPE with entities, child elements and text, nesting far
// deeper than a recursive parser's stack allows, children by the hundred thousand. Attributes are
// found by name; of the children only the first few are kept, without theirs.
TEST(ProcessorState, AnyWellFormedDocumentIsRead)
{
    // Built as one std::string: appending to a juce::String copies it every time.
    std::string nesting;
    for (int i = 0; i < 200000; ++i)
        nesting += "<a>";
    for (int i = 0; i < 200000; ++i)
        nesting += "</a>";
    const juce::String deep(nesting);
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "<c/>";
    const juce::String crowd(many);
    const juce::String documents[] = {
        "<!-- saved by hand --><LUDRA_STATE latency=\"0.5\" currentPresetSlot=\"4\"/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE LUDRA_STATE [<!ENTITY half \"0.5\">]>"
        "<LUDRA_STATE currentPresetSlot=\"4\" latency=\"&half;\"/>",
        "<LUDRA_STATE currentPresetSlot=\"4\" latency=\"0.5\"> <?a?>b<child latency=\"0.9\"/></LUDRA_STATE>",
        "<ludra_state latency=\"0.5\" currentPresetSlot=\"4\">" + deep + "</ludra_state>",
        "<LUDRA_STATE latency=\"0.5\" currentPresetSlot=\"4\">" + crowd + "</LUDRA_STATE>",
        juce::String::fromUTF8(
            "<LUDRA_STATE extPortName=\"Caf\xc3\xa9\" latency=\"0.5\" currentPresetSlot=\"4\"/>")};
    // One processor, set apart from the expected values before each document: building one per
    // document (its instrument loaded each time) was most of this test's time.
    Processor p(Processor::DevicePorts::none);
    for (const auto& text : documents)
    {
        const auto before = wrapText("<LUDRA_STATE latency=\"0.9\" currentPresetSlot=\"0\"/>");
        p.setStateInformation(before.getData(), int(before.getSize()));
        ASSERT_NE(p.parameterValue(ParameterSet::latency), 11.0f);
        ASSERT_NE(p.getCurrentPresetSlot(), 4);
        const auto block = wrapText(text);
        p.setStateInformation(block.getData(), int(block.getSize()));
        EXPECT_FLOAT_EQ(p.parameterValue(ParameterSet::latency), 11.0f) << text.substring(0, 80);
        EXPECT_EQ(p.getCurrentPresetSlot(), 4) << text.substring(0, 80);
        const auto* settings = p.presets().getCurrentSettings();
        ASSERT_NE(settings, nullptr);
        EXPECT_LE(settings->getNumChildElements(), 16);
        for (const auto* child : settings->getChildIterator())
            EXPECT_EQ(child->getNumChildElements(), 0);
    }
}

// Files from before the learned ear keep the tracker they were saved with, whatever the default;
// a file that names the analysis is taken at its word.
TEST(ProcessorState, AnOlderFileKeepsTheTracker)
{
    struct Case
    {
        const char* analysis; // nullptr: attribute absent
        int expected;
    };
    const Case cases[] = {
        {nullptr, ParameterSet::analysisTracker},
        {"1", ParameterSet::analysisLearned},
        {"0", ParameterSet::analysisTracker},
    };
    for (const Case& c : cases)
    {
        Processor p(Processor::DevicePorts::none);
        p.setParameterValue(ParameterSet::analysis, float(ParameterSet::analysisLearned));
        juce::XmlElement xml("ludra_state");
        xml.setAttribute("convFilter", "1");
        if (c.analysis != nullptr)
            xml.setAttribute("analysis", c.analysis);
        const auto block = wrap(xml);
        p.setStateInformation(block.getData(), int(block.getSize()));
        EXPECT_EQ(p.roundedParameter(ParameterSet::analysis), c.expected) << (c.analysis ? c.analysis : "-");
    }
}
