// The LV2 module's entry points. The framework's LV2 client offers the parameters only as patch
// properties, which hosts show at 0 until the plug-in sends each one, and which a console host
// cannot set. Here every parameter is an input control port (symbol "kova_" + its identifier) after
// the framework's own ports; the framework's instance does the rest. The host's port values reach
// the parameters at the start of each block, only when the host changed them, so a restored state
// keeps its values until the host moves a control; an open editor writes the plug-in's own changes
// back to the host's controls. The description files are written here as well, with the ports,
// a preset per factory preset and the UI's features as they are.
#include "engine/BuildInfo.h"
#include "engine/ParameterSet.h"
#include "plugin/LudraPluginProcessor.h"

// The framework's entry points are renamed for the whole module (see CMakeLists.txt).
#undef lv2_descriptor
#undef lv2ui_descriptor
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// These are the framework's own descriptors under renamed symbols; the exported functions at the
// end of this module wrap them.
extern "C" const LV2_Descriptor* juceLv2Descriptor(uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2uiDescriptor(uint32_t index);

namespace
{
// There is one control per engine parameter plus recordingMode, the same count as
// hostParameters().
constexpr auto numControls = size_t(LudraPluginProcessor::recordingModeIndex + 1);
// The framework's ports: two audio inputs, two audio outputs, the event input and output, latency,
// free-wheeling and enabled.
constexpr uint32_t firstControlPort = 9;
// The event output follows two audio inputs (0, 1), two audio outputs (2, 3) and the event input
// (4).
constexpr uint32_t eventOutputPort = 5;
// The framework's description tool asks for this extension; extensionData answers it with
// writeDescription.
constexpr const char* recallUri = "https://lv2-extensions.juce.com/turtle_recall";

juce::String symbolFor(const ParameterSet::Definition& definition)
{
    // A parameter id "gain", for example, would give the port symbol "kova_gain". dspTtl and
    // manifestTtl both use this, so ports and presets match.
    return "kova_" + definition.id;
}

// A parameter in its own units.
float valueOf(const juce::RangedAudioParameter& parameter)
{
    // The parameter's normalised value is converted back through its range, as the host's control
    // ports expect.
    return parameter.convertFrom0to1(parameter.getValue());
}

// One Instance exists per LV2 instance. It wraps the framework's handle and processor and adds the
// control ports and the event-output filter.
struct Instance
{
    const LV2_Descriptor* framework = nullptr;
    LV2_Handle handle = nullptr;
    LudraPluginProcessor* processor = nullptr;
    // A port stays null until the host connects it, and readControls skips null ports.
    std::array<const float*, numControls> ports{};
    // The value each port had when last read; a port that differs was moved by the host.
    std::array<float, numControls> seen{};
    // This is captured in connectPort, so run() can filter what the framework wrote there.
    LV2_Atom_Sequence* eventsOut = nullptr;
    // These are mapped in instantiate. Without a URID map they stay 0, and dropPatchMessages then
    // does nothing.
    LV2_URID atomSequence = 0, atomObject = 0, atomBlank = 0, patchSet = 0;

    // The framework announces the plug-in's own parameter changes as patch messages, which name
    // properties this plug-in does not have (hosts warn about each): they are taken out again.
    void dropPatchMessages()
    {
        // Nothing is touched unless the output buffer holds a sequence at least as large as its
        // body header.
        if (eventsOut == nullptr || patchSet == 0 || eventsOut->atom.type != atomSequence ||
            eventsOut->atom.size < sizeof(LV2_Atom_Sequence_Body))
            return;
        // Events start after the sequence body header; total counts the event bytes only.
        auto* begin = static_cast<uint8_t*>(LV2_ATOM_CONTENTS(LV2_Atom_Sequence, eventsOut));
        const uint32_t total = eventsOut->atom.size - uint32_t(sizeof(LV2_Atom_Sequence_Body));
        uint32_t kept = 0;
        for (uint32_t read = 0; read < total;)
        {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*>(begin + read);
            // Each event is a 16-byte header plus its body, padded to 8. For example, a 3-byte
            // MIDI body takes (16 + 3 + 7) & ~7 = 24 bytes.
            const uint32_t bytes =
                (uint32_t(sizeof(LV2_Atom_Event)) + event->body.size + 7u) & ~7u; // padded to 8
            const bool object = event->body.type == atomObject || event->body.type == atomBlank;
            // Only objects of type patch:Set are removed. MIDI and every other event are kept in
            // their order.
            if (!object || reinterpret_cast<const LV2_Atom_Object*>(&event->body)->body.otype != patchSet)
            {
                // The source and destination can overlap, hence memmove, and the move is skipped
                // while nothing has been dropped yet.
                if (kept != read)
                    std::memmove(begin + kept, begin + read, bytes);
                kept += bytes;
            }
            read += bytes;
        }
        // The sequence shrinks to the kept events; the host never sees the removed bytes.
        eventsOut->atom.size = uint32_t(sizeof(LV2_Atom_Sequence_Body)) + kept;
    }

    // Takes the host's changes: at the framework's own pace, setting the value and telling the
    // parameter's listeners, not the host, which already knows.
    void readControls()
    {
        for (size_t i = 0; i < numControls; ++i)
        {
            // Only ports that moved since the last read are taken. A restored state therefore
            // keeps its values while the host's controls sit still.
            if (ports[i] == nullptr || *ports[i] == seen[i])
                continue;
            seen[i] = *ports[i];
            auto& parameter = processor->hostParameter(int(i));
            const float normalised =
                parameter.convertTo0to1(parameter.getNormalisableRange().snapToLegalValue(seen[i]));
            // Equal values are skipped, so listeners hear only real changes.
            if (normalised != parameter.getValue())
            {
                parameter.setValue(normalised);
                // setValue followed by the listener message updates the plug-in without a host
                // notification, which would echo back to the host.
                parameter.sendValueChangedMessageToListeners(normalised);
            }
        }
    }
};

// The handle is the Instance pointer that instantiate released.
Instance* instanceOf(LV2_Handle handle)
{
    return static_cast<Instance*>(handle);
}

const LV2_State_Interface* frameworkState()
{
    // State save and restore go straight to the framework's own interface, with its inner handle.
    return static_cast<const LV2_State_Interface*>(
        juceLv2Descriptor(0)->extension_data(LV2_STATE__interface));
}

// --- Description files --------------------------------------------------------------------------

// Turtle reads "2" as an integer and "2.0" as a decimal: values and ranges are decimals.
juce::String decimal(float value)
{
    // The value is formatted to six decimals with trailing zeros trimmed. For example, 2 gives
    // "2.000000", then "2.", then "2.0"; 0.25 gives "0.25".
    auto text = juce::String(double(value), 6).trimCharactersAtEnd("0");
    return text.endsWith(".") ? text + "0" : text;
}

struct FactoryPreset
{
    juce::String name;
    std::vector<float> values;
};

// Only the default preset is listed. Its values come from each host parameter's default, in the
// same index order as hostParameters().
std::vector<FactoryPreset> factoryPresets()
{
    FactoryPreset defaults{LudraAudioProcessor::defaultPresetName(), {}};
    for (const auto& definition : LudraPluginProcessor::hostParameters())
        defaults.values.push_back(definition.defaultValue);
    return {defaults};
}

juce::String manifestTtl(const juce::String& binary)
{
    const juce::String uri = JucePlugin_LV2URI;
    juce::String os;
    os << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n\n"
       << "<" << uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary
       << "> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n"
       << "<" << uri << ":UI>\n\ta ui:X11UI ;\n\tlv2:binary <" << binary
       << "> ;\n\trdfs:seeAlso <ui.ttl> .\n";
    const auto& definitions = LudraPluginProcessor::hostParameters();
    const auto presets = factoryPresets();
    // Preset subjects are numbered from 1: the plug-in URI with ":preset1", ":preset2", and so on.
    for (size_t p = 0; p < presets.size(); ++p)
    {
        os << "\n<" << uri << ":preset" << int(p + 1) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri
           << "> ;\n\trdfs:label \"" << presets[p].name << "\" ;\n\tlv2:port ";
        // Each preset lists every control by symbol, separated by commas, so every control is set.
        for (size_t i = 0; i < definitions.size(); ++i)
            os << (i == 0 ? "" : " , ") << "[\n\t\tlv2:symbol \"" << symbolFor(definitions[i])
               << "\" ;\n\t\tpset:value " << decimal(presets[p].values[i]) << "\n\t]";
        os << " .\n";
    }
    return os;
}

juce::String dspTtl(const LudraPluginProcessor& processor)
{
    const juce::String uri = JucePlugin_LV2URI;
    // The version is split on dots, and parts 1 and 2 become the minor and micro versions, so it
    // needs at least three parts.
    const auto version = juce::StringArray::fromTokens(buildinfo::version, ".", "");
    juce::String os;
    os << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
          "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
          "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
          "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
          "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
          "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
          "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
          "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
          "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
          "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
          "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
          "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
          "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n"
       << "<" << uri << ">\n"
       << "\ta lv2:Plugin , lv2:InstrumentPlugin , doap:Project ;\n"
          "\tdoap:name \"Ludra Kova\" ;\n"
          "\tdoap:shortdesc \"Tracks the one note played and turns it into MIDI and sound\" ;\n"
          "\tdoap:license <http://usefulinc.com/doap/licenses/gpl> ;\n"
          "\tdoap:maintainer [\n"
          "\t\tfoaf:name \"Ludra\" ;\n"
          "\t\tfoaf:mbox <mailto:support@ludra-kova.example> ;\n"
          "\t\tfoaf:homepage <https://ludra-kova.example/>\n"
          "\t] ;\n"
       << "\tlv2:minorVersion " << version[1].getIntValue() << " ;\n"
       << "\tlv2:microVersion " << version[2].getIntValue() << " ;\n"
       << "\tui:ui <" << uri
       << ":UI> ;\n"
          "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
          "\tlv2:requiredFeature urid:map , opts:options , bufs:boundedBlockLength ;\n"
          "\tlv2:extensionData state:interface ;\n"
          "\topts:supportedOption bufs:maxBlockLength ;\n"
          "\tlv2:port ";

    // index numbers the ports as they are written, starting with the audio ports.
    int index = 0;
    const auto audio = [&](bool input, int channels)
    {
        for (int ch = 1; ch <= channels; ++ch)
            os << "[\n\t\ta lv2:" << (input ? "InputPort" : "OutputPort")
               << " , lv2:AudioPort ;\n\t\tlv2:index " << index++ << " ;\n\t\tlv2:symbol \""
               << (input ? "audio_in_" : "audio_out_") << ch << "\" ;\n\t\tlv2:name \""
               << (input ? "Audio In " : "Audio Out ") << ch << "\"\n\t] , ";
    };
    // The audio port count follows the processor's channel counts as constructed, which
    // writeDescription checks against firstControlPort.
    audio(true, processor.getTotalNumInputChannels());
    audio(false, processor.getTotalNumOutputChannels());
    // Room for every parameter's change message and a busy block's MIDI.
    const int eventBytes = int(numControls) * 72 + 8192;
    os << "[\n\t\ta lv2:InputPort , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n"
          "\t\tatom:supports midi:MidiEvent , patch:Message , time:Position ;\n"
          "\t\tlv2:designation lv2:control ;\n\t\trsz:minimumSize "
       << eventBytes << " ;\n\t\tlv2:index " << (index + 0)
       << " ;\n\t\tlv2:symbol \"in\" ;\n\t\tlv2:name \"In\"\n\t] , [\n"
          "\t\ta lv2:OutputPort , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n"
          "\t\tatom:supports midi:MidiEvent ;\n"
          "\t\tlv2:designation lv2:control ;\n\t\trsz:minimumSize "
       << eventBytes << " ;\n\t\tlv2:index " << (index + 1)
       << " ;\n\t\tlv2:symbol \"out\" ;\n\t\tlv2:name \"Out\"\n\t] , [\n"
          "\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:designation lv2:latency ;\n"
          "\t\tlv2:index "
       << (index + 2)
       << " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n"
          "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI "
          ";\n"
          "\t\tunits:unit units:frame\n\t] , [\n"
          "\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:designation lv2:freeWheeling ;\n\t\tlv2:index "
       << (index + 3)
       << " ;\n\t\tlv2:symbol \"freeWheeling\" ;\n\t\tlv2:name \"Free Wheeling\" ;\n"
          "\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
          "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI\n\t] , [\n"
          "\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:designation lv2:enabled ;\n\t\tlv2:index "
       << (index + 4)
       << " ;\n\t\tlv2:symbol \"enabled\" ;\n\t\tlv2:name \"Enabled\" ;\n"
          "\t\tlv2:default 1.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
          "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI\n\t]";
    // These are the five framework ports after the audio ports; the assertion checks that the
    // control ports then start at firstControlPort.
    index += 5;
    jassert(index == int(firstControlPort));

    // Control ports follow in host order, the same order connectPort uses to fill ports[].
    for (const auto& definition : LudraPluginProcessor::hostParameters())
    {
        os << " , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << index++
           << " ;\n\t\tlv2:symbol \"" << symbolFor(definition) << "\" ;\n\t\tlv2:name \""
           << definition.displayName << "\" ;\n\t\tlv2:default " << decimal(definition.defaultValue)
           << " ;\n\t\tlv2:minimum " << decimal(definition.minimum) << " ;\n\t\tlv2:maximum "
           << decimal(definition.maximum);
        // Integer and boolean parameters get port properties, so hosts show steps or toggles;
        // others stay plain decimals.
        if (definition.kind == ParameterSet::Kind::integer)
            os << " ;\n\t\tlv2:portProperty lv2:integer";
        else if (definition.kind == ParameterSet::Kind::boolean)
            os << " ;\n\t\tlv2:portProperty lv2:toggled";
        os << "\n\t]";
    }
    os << " .\n";
    return os;
}

juce::String uiTtl()
{
    juce::String os;
    os << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
          "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
          "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
          "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n"
       << "<" << JucePlugin_LV2URI << ":UI>\n"
       << "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
          "\tlv2:requiredFeature ui:idleInterface , urid:map , ui:parent , "
          "<http://lv2plug.in/ns/ext/instance-access> ;\n"
          "\tlv2:optionalFeature ui:resize , opts:options ;\n"
          "\topts:supportedOption ui:scaleFactor , param:sampleRate .\n";
    return os;
}

int writeDescription(const char* libraryPath)
{
    // The framework must be initialised to build a processor outside any host.
    const juce::ScopedJuceInitialiser_GUI framework;
    // A relative library path is resolved against the working directory; the files are written
    // beside the library.
    const auto library =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(libraryPath));
    const LudraPluginProcessor processor;
    // This is the same port arithmetic dspTtl asserts, checked at run time so a mismatch fails
    // with status 1 instead of writing wrong files.
    if (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels() + 5 !=
        int(firstControlPort))
    {
        std::fprintf(stderr, "the framework's ports are not where the control ports expect them\n");
        return 1;
    }
    // The manifest names the binary by its escaped file name, relative to the bundle.
    const std::pair<const char*, juce::String> files[]{
        {"manifest.ttl", manifestTtl(juce::URL::addEscapeChars(library.getFileName(), false))},
        {"dsp.ttl", dspTtl(processor)},
        {"ui.ttl", uiTtl()}};
    // Writing stops at the first file that can't be written and returns 1.
    for (const auto& [name, text] : files)
        if (!library.getSiblingFile(name).replaceWithText(text))
        {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    return 0;
}

// This is the shape of the struct the framework's tool reads for the recall extension: a single
// function pointer.
struct Recall
{
    int (*doRecall)(const char*);
};

// --- The plug-in --------------------------------------------------------------------------------

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle,
                       const LV2_Feature* const* features)
{
    // The unique_ptr frees the Instance on every early return.
    auto instance = std::make_unique<Instance>();
    instance->framework = juceLv2Descriptor(0);
    // The constructor sets lastCreated. Clearing it first means a processor left from an earlier
    // instance on this thread is never taken for this one.
    LudraPluginProcessor::lastCreated = nullptr;
    instance->handle = instance->framework->instantiate(instance->framework, rate, bundle, features);
    instance->processor = LudraPluginProcessor::lastCreated;
    if (instance->handle == nullptr)
        return nullptr;
    if (instance->processor == nullptr)
    {
        instance->framework->cleanup(instance->handle);
        return nullptr;
    }
    const auto& definitions = LudraPluginProcessor::hostParameters();
    // seen starts at the defaults, so a port still at its default isn't taken as a host move. A
    // port holding any other value is applied on the first run.
    for (size_t i = 0; i < numControls; ++i)
        instance->seen[i] = definitions[i].defaultValue;
    // The feature list ends with a null entry; only the URID map is used here.
    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
        {
            const auto* map = static_cast<const LV2_URID_Map*>((*f)->data);
            instance->atomSequence = map->map(map->handle, LV2_ATOM__Sequence);
            instance->atomObject = map->map(map->handle, LV2_ATOM__Object);
            instance->atomBlank = map->map(map->handle, LV2_ATOM__Blank);
            instance->patchSet = map->map(map->handle, LV2_PATCH__Set);
        }
    return instance.release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    auto* instance = instanceOf(handle);
    // The event output is still connected to the framework below; this only keeps the pointer.
    if (port == eventOutputPort)
        instance->eventsOut = static_cast<LV2_Atom_Sequence*>(data);
    // Ports past the last control are ignored.
    if (port < firstControlPort)
        instance->framework->connect_port(instance->handle, port, data);
    else if (port - firstControlPort < numControls)
        instance->ports[port - firstControlPort] = static_cast<const float*>(data);
}

void activate(LV2_Handle handle)
{
    auto* instance = instanceOf(handle);
    if (instance->framework->activate != nullptr)
        instance->framework->activate(instance->handle);
}

void run(LV2_Handle handle, uint32_t numSamples)
{
    auto* instance = instanceOf(handle);
    // Controls are read before the framework runs, so this block uses them. Patch messages are
    // removed after the framework has written its output.
    instance->readControls();
    instance->framework->run(instance->handle, numSamples);
    instance->dropPatchMessages();
}

void deactivate(LV2_Handle handle)
{
    auto* instance = instanceOf(handle);
    if (instance->framework->deactivate != nullptr)
        instance->framework->deactivate(instance->handle);
}

void cleanup(LV2_Handle handle)
{
    // The Instance is deleted when this scope ends, after the framework's cleanup.
    std::unique_ptr<Instance> instance(instanceOf(handle));
    instance->framework->cleanup(instance->handle);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t flags, const LV2_Feature* const* features)
{
    return frameworkState()->save(instanceOf(handle)->handle, store, state, flags, features);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         uint32_t flags, const LV2_Feature* const* features)
{
    return frameworkState()->restore(instanceOf(handle)->handle, retrieve, state, flags, features);
}

const void* extensionData(const char* uri)
{
    // These statics live for the module, so the returned pointers stay valid.
    static const LV2_State_Interface state{save, restore};
    static const Recall recall{writeDescription};
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &state;
    if (std::strcmp(uri, recallUri) == 0)
        return &recall;
    return nullptr;
}

// --- The editor ---------------------------------------------------------------------------------

struct Ui
{
    // One Ui wraps the framework's editor and keeps the host's control ports in step with the
    // plug-in.
    const LV2UI_Descriptor* framework = nullptr;
    LV2UI_Handle handle = nullptr;
    Instance* plugin = nullptr;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    // What the host last showed, and the plug-in's value at the last look.
    std::array<float, numControls> hostValues{};
    // The plug-in's value at the last look.
    std::array<float, numControls> pluginValues{};

    // Tells the host of each value the plug-in changed itself (the editor, a preset, a calibration).
    void reportChanges()
    {
        // A value is sent only if the plug-in's value moved since the last look and differs from
        // what the host shows. A host move that readControls applied is therefore not echoed back.
        for (size_t i = 0; i < numControls; ++i)
        {
            const float value = valueOf(plugin->processor->hostParameter(int(i)));
            if (value == pluginValues[i])
                continue;
            pluginValues[i] = value;
            if (value != hostValues[i])
            {
                hostValues[i] = value;
                // Format 0 writes one float to a control port, as port_event also expects.
                write(controller, firstControlPort + uint32_t(i), sizeof(float), 0, &value);
            }
        }
    }
};

Ui* uiOf(LV2UI_Handle handle)
{
    return static_cast<Ui*>(handle);
}

template <typename Interface> const Interface* frameworkUiExtension(const char* uri)
{
    return static_cast<const Interface*>(juceLv2uiDescriptor(0)->extension_data(uri));
}

LV2UI_Handle instantiateUi(const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                           LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                           const LV2_Feature* const* features)
{
    auto ui = std::make_unique<Ui>();
    ui->framework = juceLv2uiDescriptor(0);
    ui->write = write;
    ui->controller = controller;
    // The framework's editor reaches its own instance, not the front around it.
    std::vector<LV2_Feature> changed;
    // The pointers in list point into changed, which is not resized after they are taken.
    std::vector<const LV2_Feature*> list;
    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
    {
        changed.push_back(**f);
        // The framework's editor gets its own handle in place of the Instance.
        if (std::strcmp((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*f)->data != nullptr)
        {
            ui->plugin = instanceOf((*f)->data);
            changed.back().data = ui->plugin->handle;
        }
    }
    // Without instance access there is no processor to watch, so no editor is made.
    if (ui->plugin == nullptr)
        return nullptr;
    for (auto& f : changed)
        list.push_back(&f);
    list.push_back(nullptr);
    for (size_t i = 0; i < numControls; ++i)
        ui->hostValues[i] = ui->pluginValues[i] = valueOf(ui->plugin->processor->hostParameter(int(i)));
    ui->handle =
        ui->framework->instantiate(ui->framework, pluginUri, bundle, write, controller, widget, list.data());
    if (ui->handle == nullptr)
        return nullptr;
    // The host's controls start from the plug-in's values, whatever it restored.
    for (size_t i = 0; i < numControls; ++i)
        write(controller, firstControlPort + uint32_t(i), sizeof(float), 0, &ui->pluginValues[i]);
    return ui.release();
}

void cleanupUi(LV2UI_Handle handle)
{
    std::unique_ptr<Ui> ui(uiOf(handle));
    // The Ui is deleted after the framework's editor cleanup.
    ui->framework->cleanup(ui->handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    auto* ui = uiOf(handle);
    // Only float writes to this module's control ports update hostValues; every event still goes
    // on to the framework's editor.
    if (format == 0 && size == sizeof(float) && port >= firstControlPort &&
        port - firstControlPort < numControls)
        ui->hostValues[port - firstControlPort] = *static_cast<const float*>(buffer);
    if (ui->framework->port_event != nullptr)
        ui->framework->port_event(ui->handle, port, size, format, buffer);
}

int idle(LV2UI_Handle handle)
{
    auto* ui = uiOf(handle);
    // The framework's idle runs first, then changes are reported; its result tells the host
    // whether the editor is still open.
    const int result = frameworkUiExtension<LV2UI_Idle_Interface>(LV2_UI__idleInterface)->idle(ui->handle);
    ui->reportChanges();
    return result;
}

int resize(LV2UI_Feature_Handle handle, int width, int height)
{
    // Resize, like the options calls below, receives the Ui and passes the framework's inner
    // handle on.
    return frameworkUiExtension<LV2UI_Resize>(LV2_UI__resize)->ui_resize(uiOf(handle)->handle, width, height);
}

uint32_t getOptions(LV2_Handle handle, LV2_Options_Option* options)
{
    return frameworkUiExtension<LV2_Options_Interface>(LV2_OPTIONS__interface)
        ->get(uiOf(handle)->handle, options);
}

uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options)
{
    return frameworkUiExtension<LV2_Options_Interface>(LV2_OPTIONS__interface)
        ->set(uiOf(handle)->handle, options);
}

const void* uiExtensionData(const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface{idle};
    // The host's resize feature handle is left null; only ui_resize is offered.
    static const LV2UI_Resize resizeInterface{nullptr, resize};
    static const LV2_Options_Interface optionsInterface{getOptions, setOptions};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0)
        return &optionsInterface;
    return nullptr;
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // This exported symbol replaces the framework's, which is renamed; only index 0 exists.
    static const LV2_Descriptor descriptor{JucePlugin_LV2URI, instantiate, connectPort,  activate, run,
                                           deactivate,        cleanup,     extensionData};
    return index == 0 ? &descriptor : nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    // The UI URI is the plugin URI plus ":UI", as manifest.ttl states. It is kept static so the
    // raw pointer in the descriptor stays valid.
    static const juce::String uri = juce::String(JucePlugin_LV2URI) + ":UI";
    static const LV2UI_Descriptor descriptor{uri.toRawUTF8(), instantiateUi, cleanupUi, portEvent,
                                             uiExtensionData};
    return index == 0 ? &descriptor : nullptr;
}
