// The VST3 module's entry point. The framework's component refuses to process a block whose input
// channel count differs from the bus arrangement the host set (it hands the processor silence), and
// some hosts set a mono arrangement on a mono track yet pass the two channels of the bus they were
// first told about. The factory here hands out the framework's component behind a thin front that
// fits each block's input to the arrangement: the first channels of a wider input, the last channel
// repeated for a narrower one. Everything else goes straight to the framework.
// The framework's entry point is renamed for the whole module (see CMakeLists.txt), so that this
// file's takes its place.
#undef GetPluginFactory
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

// The framework's own factory under its renamed entry point; every class and interface the wrapper
// doesn't handle comes from it.
extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

namespace
{
using namespace Steinberg;

bool sameId(const TUID a, const TUID b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// Holds one reference each to the framework's component and to the processor interface of that
// same object, and counts references as one object for both interfaces it implements.
class ChannelFitComponent final : public Vst::IComponent, public Vst::IAudioProcessor
{
  public:
    ChannelFitComponent(Vst::IComponent* componentToUse, Vst::IAudioProcessor* processorToUse)
        : component(componentToUse), processor(processorToUse)
    {
    }

    // The front's own interfaces and their bases are answered with this object so the host keeps
    // calling the front; any other id goes to the framework's component, whose answer then
    // bypasses the front.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameId(iid, FUnknown_iid) || sameId(iid, IPluginBase_iid) || sameId(iid, Vst::IComponent_iid))
        {
            addRef();
            *obj = static_cast<Vst::IComponent*>(this);
            return kResultOk;
        }
        if (sameId(iid, Vst::IAudioProcessor_iid))
        {
            addRef();
            *obj = static_cast<Vst::IAudioProcessor*>(this);
            return kResultOk;
        }
        return component->queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        // When the count reaches zero the front deletes itself, and its destructor releases both
        // wrapped interfaces.
        const uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    // IComponent
    tresult PLUGIN_API initialize(FUnknown* context) override { return component->initialize(context); }
    tresult PLUGIN_API terminate() override { return component->terminate(); }
    tresult PLUGIN_API getControllerClassId(TUID classId) override
    {
        return component->getControllerClassId(classId);
    }
    tresult PLUGIN_API setIoMode(Vst::IoMode mode) override { return component->setIoMode(mode); }
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override
    {
        return component->getBusCount(type, dir);
    }
    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                  Vst::BusInfo& bus) override
    {
        return component->getBusInfo(type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& in, Vst::RoutingInfo& out) override
    {
        return component->getRoutingInfo(in, out);
    }
    tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                   TBool state) override
    {
        return component->activateBus(type, dir, index, state);
    }
    tresult PLUGIN_API setActive(TBool state) override
    {
        // The arrangement is read again here, in setBusArrangements and in setupProcessing, so the
        // count that process fits to follows the host's latest choice before processing starts.
        readArrangement();
        return component->setActive(state);
    }
    tresult PLUGIN_API setState(IBStream* state) override { return component->setState(state); }
    tresult PLUGIN_API getState(IBStream* state) override { return component->getState(state); }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* inputs, int32 numIns,
                                          Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        // The framework settles the arrangement first and the count is read back from it
        // afterwards, so a refused arrangement leaves the one the framework kept.
        const tresult result = processor->setBusArrangements(inputs, numIns, outputs, numOuts);
        readArrangement();
        return result;
    }
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection dir, int32 index,
                                         Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement(dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override
    {
        return processor->canProcessSampleSize(size);
    }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override
    {
        readArrangement();
        return processor->setupProcessing(setup);
    }
    tresult PLUGIN_API setProcessing(TBool state) override { return processor->setProcessing(state); }
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    // Example: the host set a mono input but passes two channels, so wanted is 1 and the block
    // goes on with only the first; one channel under a stereo arrangement is listed twice.
    tresult PLUGIN_API process(Vst::ProcessData& data) override
    {
        const int32 wanted = inputChannels.load(std::memory_order_relaxed);
        // Blocks that already match, have no main input or buffers, or want more than maxChannels
        // go through untouched, as does any block while the count is still unknown (zero).
        if (data.numInputs < 1 || data.inputs == nullptr || wanted <= 0 || data.inputs[0].numChannels <= 0 ||
            data.inputs[0].numChannels == wanted || wanted > maxChannels ||
            data.inputs[0].channelBuffers32 == nullptr)
            return processor->process(data);

        // The same samples, only the main input's channel list differs (32 and 64 bits share it).
        Vst::AudioBusBuffers main = data.inputs[0];
        // The 32-bit and 64-bit channel lists share one union member, so one pointer list serves
        // either sample size.
        void** given = reinterpret_cast<void**>(main.channelBuffers32);
        // The fitted list lives on the stack for this call only; the framework gets pointers to
        // the host's buffers, not copies of the samples.
        std::array<void*, maxChannels> fitted{};
        // ch is clamped to the last given channel, so with one given channel and two wanted both
        // entries point at it.
        for (int32 ch = 0; ch < wanted; ++ch)
            fitted[size_t(ch)] = given[std::min(ch, main.numChannels - 1)];
        main.numChannels = wanted;
        main.channelBuffers32 = reinterpret_cast<Vst::Sample32**>(fitted.data());

        // This plug-in has one audio input bus; any others the host passes keep their buffers.
        std::array<Vst::AudioBusBuffers, maxBuses> inputs{};
        // At most maxBuses input buses are passed on; the copy leaves the host's own array
        // unchanged.
        const int32 numInputs = std::min(data.numInputs, int32(maxBuses));
        std::copy_n(data.inputs, numInputs, inputs.begin());
        inputs[0] = main;
        Vst::ProcessData fittedData = data;
        fittedData.inputs = inputs.data();
        fittedData.numInputs = numInputs;
        return processor->process(fittedData);
    }

  private:
    // Two channels is the widest input fitted; a wider arrangement leaves blocks as the host
    // passed them.
    static constexpr int32 maxChannels = 2;
    static constexpr int32 maxBuses = 4;

    ~ChannelFitComponent()
    {
        processor->release();
        component->release();
    }

    // Stores the main input bus's channel count; if the framework can't report the arrangement,
    // the previous count stays.
    void readArrangement()
    {
        Vst::SpeakerArrangement arrangement = 0;
        if (processor->getBusArrangement(Vst::kInput, 0, arrangement) == kResultOk)
            inputChannels.store(Vst::SpeakerArr::getChannelCount(arrangement), std::memory_order_relaxed);
    }

    Vst::IComponent* component;
    Vst::IAudioProcessor* processor;
    // Starts at one for the creator's reference, which createInstance drops after the caller has
    // taken its own.
    std::atomic<uint32> references{1};
    // Written by the setup calls and read in process, which the host may run on another thread;
    // zero until an arrangement has been read.
    std::atomic<int32> inputChannels{0};
};

// Forwards everything to the framework's factory; only components come back behind the front.
class ChannelFitFactory final : public IPluginFactory3
{
  public:
    // Asks the framework's factory for its newer interfaces; a pointer stays null when the factory
    // lacks one, and queryInterface then refuses that id.
    explicit ChannelFitFactory(IPluginFactory* factoryToUse) : factory(factoryToUse)
    {
        factory->queryInterface(IPluginFactory2_iid, reinterpret_cast<void**>(&factory2));
        factory->queryInterface(IPluginFactory3_iid, reinterpret_cast<void**>(&factory3));
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // One object answers every factory interface it can forward, since each newer factory
        // interface extends the previous one.
        if (sameId(iid, FUnknown_iid) || sameId(iid, IPluginFactory_iid) ||
            (sameId(iid, IPluginFactory2_iid) && factory2 != nullptr) ||
            (sameId(iid, IPluginFactory3_iid) && factory3 != nullptr))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Lives as long as the module, like the framework's own.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return factory->getFactoryInfo(info); }
    int32 PLUGIN_API countClasses() override { return factory->countClasses(); }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        return factory->getClassInfo(index, info);
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        return factory2 != nullptr ? factory2->getClassInfo2(index, info) : kNotImplemented;
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        return factory3 != nullptr ? factory3->getClassInfoUnicode(index, info) : kNotImplemented;
    }
    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        return factory3 != nullptr ? factory3->setHostContext(context) : kNotImplemented;
    }

    // A component class comes back wrapped: the framework builds its component, the front takes
    // it, and the host gets the front. Other classes, such as the controller, come straight from
    // the framework.
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        Vst::IComponent* component = nullptr;
        if (factory->createInstance(cid, Vst::IComponent_iid, reinterpret_cast<void**>(&component)) !=
                kResultOk ||
            component == nullptr)
            return factory->createInstance(cid, iid, obj);
        // A component without a processor interface can't be fitted, so it is released and the
        // class is built again the framework's way.
        Vst::IAudioProcessor* processor = nullptr;
        if (component->queryInterface(Vst::IAudioProcessor_iid, reinterpret_cast<void**>(&processor)) !=
                kResultOk ||
            processor == nullptr)
        {
            component->release();
            return factory->createInstance(cid, iid, obj);
        }
        auto* front = new ChannelFitComponent(component, processor);
        TUID wanted;
        std::memcpy(wanted, iid, sizeof(TUID));
        const tresult result = front->queryInterface(wanted, obj);
        // Drops the creator's reference: a successful query leaves the caller's reference keeping
        // the front alive; otherwise the front is deleted and releases what it wraps.
        front->release();
        return result;
    }

  private:
    IPluginFactory* factory;
    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
};
} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Built on the first call and kept for the module's lifetime, around the framework's factory.
    static ChannelFitFactory factory(juceGetPluginFactory());
    return &factory;
}
