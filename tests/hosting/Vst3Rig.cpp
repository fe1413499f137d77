/*
 * Loads a VST3 library with dlopen and takes its component and controller through the host's side
 * of the format by direct interface calls. Small in-memory objects play the host: parameter
 * queues, a state stream, a host context and a component handler. Instance::create makes every
 * connection, and the other methods then work on the raw pointers kept in Impl. What the plug-in
 * reports comes back by two paths: edits and restart requests through the handler into the log and
 * callbacks, output changes through the queues handed to a process call. The destructor undoes the
 * set-up in reverse and also cleans up after a create that stopped halfway, which is why it tests
 * each pointer for null.
 */
#include "Vst3Rig.h"

#include "Expectations.h"

// Limits the JUCE header to the SDK's declarations; without it the header also pulls in SDK source
// files and would define their contents in this translation unit as well.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <dlfcn.h>

#include <cstring>

namespace vst3rig
{
namespace
{
using namespace Steinberg;

/** Reference counting for objects the rig owns and outlives every user of: the plug-in may hold
    them only while the rig lives. */
template <typename Interface>
class Owned : public Interface
{
public:
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        // Answers for the one interface and its FUnknown base only. No reference is added for the
        // caller, because the count below is a constant.
        if (FUnknownPrivate::iidEqual (queried, Interface::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = static_cast<Interface*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // The constant count means a release never deletes the object: lifetime follows the C++ scope
    // or smart pointer that holds it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// The context given to both the component and the controller in initialize, so it must outlive
// their terminate calls.
class HostApplication final : public Owned<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        // sizeof counts bytes including the terminating zero, so the copy ends the string; a
        // longer title must still fit the 128 characters of String128.
        const char16_t title[] = u"Tellane host order tests";
        std::memcpy (name, title, sizeof (title));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

// The values sent for one parameter during one process call, in the order they were added.
class Queue final : public Owned<Vst::IParamValueQueue>
{
public:
    explicit Queue (Vst::ParamID idIn) : id (idIn) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;

        // Every point is reported at the start of the block; addPoint accordingly ignores the
        // offset it is given.
        offset = 0;
        value = points[static_cast<size_t> (index)];
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue value, int32& index) override
    {
        index = getPointCount();
        points.push_back (value);
        return kResultTrue;
    }

    const Vst::ParamID id;
    std::vector<double> points;
};

// Serves both directions of a process call: the rig fills one list as input, and the plug-in fills
// another as output.
class Changes final : public Owned<Vst::IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)].get() : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // One queue per parameter: a second request for the same ID gets the existing queue, so
        // its points line up behind the earlier ones.
        for (size_t i = 0; i < queues.size(); ++i)
        {
            if (queues[i]->id == id)
            {
                index = static_cast<int32> (i);
                return queues[i].get();
            }
        }

        index = getParameterCount();
        queues.push_back (std::make_unique<Queue> (id));
        return queues.back().get();
    }

    // Held by pointer because callers keep the raw queue address: the vector may move its elements
    // when another parameter is added, but the queues themselves stay where they are.
    std::vector<std::unique_ptr<Queue>> queues;
};

// An in-memory stream for state. The position is shared by reading, writing and seeking, so a
// stream that has been read through must be rewound or replaced before the next reader.
class Stream final : public Owned<IBStream>
{
public:
    Stream() = default;
    explicit Stream (const juce::MemoryBlock& from) : data (from) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Cuts the request to what is left: with 100 bytes of data and the position at 90, a
        // request for 32 reads 10. At the end it reads 0 and still answers kResultOk, so the
        // reader has to look at the count.
        const auto n = juce::jlimit<int64> (0, static_cast<int64> (data.getSize()) - position, numBytes);
        std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, static_cast<size_t> (n));
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32> (n);
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        data.insert (buffer, static_cast<size_t> (numBytes), static_cast<size_t> (position));
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any mode other than set or current counts from the end. The target is then clamped to
        // the data: with 100 bytes, seeking to 150 lands on 100.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (data.getSize());
        position = juce::jlimit<int64> (0, static_cast<int64> (data.getSize()), base + pos);
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

    juce::MemoryBlock data;
    int64 position = 0;
};

class Handler final : public Owned<Vst::IComponentHandler>
{
public:
    explicit Handler (Instance& ownerIn) : owner (ownerIn) {}

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        // Logged before the callback runs, so a callback that looks at the log already finds this
        // edit in it. The callback runs inside the plug-in's own call, which continues only once
        // it returns.
        owner.log().edits.push_back ({ id, value });
        if (owner.onEdit)
            owner.onEdit ({ id, value });
        return kResultOk;
    }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        owner.log().restarts.push_back (flags);
        if (owner.onRestart)
            owner.onRestart (flags);
        return kResultOk;
    }

    Instance& owner;
};

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;
} // namespace

// Its members are destroyed after the body of ~Instance has run, so the host context and the
// handler are still alive while the plug-in is being terminated.
struct Instance::Impl
{
    explicit Impl (Instance& owner) : handler (owner) {}

    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    HostApplication host;
    // Keeps a reference to the Instance, which therefore must not change address; create makes it
    // on the heap and hands out only the owning pointer.
    Handler handler;
    HostLog log;
    int inputChannels = 0, outputChannels = 0;
    bool active = false;
    std::vector<std::vector<float>> buffers;
};

Instance::Instance() : impl (std::make_unique<Impl> (*this)) {}

std::unique_ptr<Instance> Instance::create (const juce::File& binary, juce::String& error)
{
    std::unique_ptr<Instance> made (new Instance());
    auto& m = *made->impl;

    // RTLD_NOW resolves all functions here, so a missing symbol fails the load instead of a later
    // call; RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
    // afterwards.
    m.library = ::dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (m.library == nullptr)
    {
        error = ::dlerror();
        return nullptr;
    }

    using Entry = bool (*) (void*);
    // On Linux a VST3 module has to be entered with its library handle before its factory is asked
    // for.
    if (auto* entry = reinterpret_cast<Entry> (::dlsym (m.library, "ModuleEntry")); entry == nullptr || ! entry (m.library))
    {
        error = "ModuleEntry failed";
        return nullptr;
    }

    using GetFactory = IPluginFactory* (*) ();
    auto* getFactory = reinterpret_cast<GetFactory> (::dlsym (m.library, "GetPluginFactory"));
    m.factory = getFactory != nullptr ? getFactory() : nullptr;
    if (m.factory == nullptr)
    {
        error = "no factory";
        return nullptr;
    }

    // Takes the first audio effect class that yields a component; other categories, such as the
    // controller's, are passed over, and a failed creation leaves the pointer null so that the
    // search goes on.
    for (int32 i = 0; i < m.factory->countClasses() && m.component == nullptr; ++i)
    {
        PClassInfo info;
        if (m.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            m.factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&m.component));
    }

    if (m.component == nullptr || m.component->initialize (&m.host) != kResultOk)
    {
        error = "no component";
        return nullptr;
    }

    TUID controllerId;
    // The order of the conditions matters: the component names its controller's class, the factory
    // creates it, and only an existing controller is initialised.
    if (m.component->getControllerClassId (controllerId) != kResultOk
        || m.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&m.controller))
               != kResultOk
        || m.controller == nullptr || m.controller->initialize (&m.host) != kResultOk)
    {
        error = "no controller";
        return nullptr;
    }

    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    m.component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
    m.controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
    if (componentPoint == nullptr || controllerPoint == nullptr)
    {
        error = "no connection points";
        return nullptr;
    }

    // The handler first, as hosts do: the framework passes it on to the processor on connecting.
    m.controller->setComponentHandler (&m.handler);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);
    // Gives back the references queryInterface added. The destructor queries both points again to
    // disconnect them.
    componentPoint->release();
    controllerPoint->release();

    // A host hands the component's initial state to the controller before anything else.
    Stream initial (made->componentState());
    m.controller->setComponentState (&initial);

    if (m.component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&m.processor)) != kResultOk)
    {
        error = "no audio processor";
        return nullptr;
    }

    // Only the first bus in each direction is used; a missing bus leaves its channel count at 0.
    Vst::BusInfo bus;
    if (m.component->getBusInfo (Vst::kAudio, Vst::kInput, 0, bus) == kResultOk)
        m.inputChannels = bus.channelCount;
    if (m.component->getBusInfo (Vst::kAudio, Vst::kOutput, 0, bus) == kResultOk)
        m.outputChannels = bus.channelCount;
    // One block per channel, inputs first: with 2 inputs and 2 outputs there are four buffers, and
    // the outputs start at index 2.
    m.buffers.assign (static_cast<size_t> (m.inputChannels + m.outputChannels), std::vector<float> (kBlock));

    // Sample rate and block size have to be set while the component is inactive, hence here and
    // not in activate.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, kBlock, kRate };
    if (m.processor->setupProcessing (setup) != kResultOk)
    {
        error = "could not set up processing";
        return nullptr;
    }

    for (int32 i = 0; i < m.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info;
        if (m.controller->getParameterInfo (i, info) != kResultOk)
            continue;

        // Tested before the automation flag, so a program-change parameter stays out of the
        // automatable list even if it carries both flags.
        if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
        {
            made->programChangeId = info.id;
            // stepCount is the number of steps between values, one less than the values: 7 steps
            // mean 8 programs.
            made->programs = info.stepCount + 1;
        }
        else if ((info.flags & Vst::ParameterInfo::kCanAutomate) != 0)
        {
            made->parameterIds.push_back (info.id);
        }
    }

    return made;
}

Instance::~Instance()
{
    auto& m = *impl;

    // From here to the end the order is fixed: processing stops before deactivation, and every
    // interface is released before ModuleExit and dlclose, since the code behind it lives in the
    // library.
    if (m.processor != nullptr)
    {
        if (m.active)
        {
            m.processor->setProcessing (false);
            m.component->setActive (false);
        }
        m.processor->release();
    }

    // A controller is created only after a component, so the component can be used here without a
    // test of its own.
    if (m.controller != nullptr)
    {
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
        m.component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        m.controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controllerPoint != nullptr)
            controllerPoint->release();

        // Takes the handler away before terminate, so the controller no longer has it to call
        // during its own shutdown.
        m.controller->setComponentHandler (nullptr);
        m.controller->terminate();
        m.controller->release();
    }

    if (m.component != nullptr)
    {
        m.component->terminate();
        m.component->release();
    }

    if (m.factory != nullptr)
        m.factory->release();

    if (m.library != nullptr)
    {
        using Exit = bool (*)();
        if (auto* exit = reinterpret_cast<Exit> (::dlsym (m.library, "ModuleExit")))
            exit();
        ::dlclose (m.library);
    }
}

bool Instance::activate()
{
    // Makes repeated calls harmless, which lets process call this every time.
    if (impl->active)
        return true;

    impl->active = impl->component->setActive (true) == kResultOk;
    impl->processor->setProcessing (true);
    return impl->active;
}

// Spreads the programs evenly over 0 to 1: with 8 programs, program 0 gives 0.0, program 3 gives
// 3/7 (about 0.429) and program 7 gives 1.0. With one program or none the result is 0, which also
// avoids dividing by zero.
double Instance::programValue (int program) const { return programs > 1 ? program / static_cast<double> (programs - 1) : 0.0; }

double Instance::controllerValue (ParamId id) const { return impl->controller->getParamNormalized (id); }

void Instance::setControllerValue (ParamId id, double value) { impl->controller->setParamNormalized (id, value); }

std::vector<Change> Instance::process (const std::vector<Change>& inputs)
{
    auto& m = *impl;
    activate();
    Changes in, out;

    for (const auto& change : inputs)
    {
        int32 index = 0, point = 0;
        // Two changes to the same ID end up as two points in one queue, in the order given, while
        // different IDs get a queue each.
        in.addParameterData (change.id, index)->addPoint (0, change.value, point);
    }

    std::vector<float*> channels;
    for (auto& buffer : m.buffers)
    {
        // The buffers are reused between calls, so clearing them keeps the input silent and drops
        // the previous block's output.
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        channels.push_back (buffer.data());
    }

    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = m.inputChannels;
    inputBus.channelBuffers32 = channels.data();
    outputBus.numChannels = m.outputChannels;
    // Skips the input pointers, matching the inputs-first layout of the buffers.
    outputBus.channelBuffers32 = channels.data() + m.inputChannels;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = &in;
    data.outputParameterChanges = &out;
    m.processor->process (data);

    std::vector<Change> reported;
    // Queues the plug-in opened without adding a point are left out; of several points, only the
    // last is reported.
    for (const auto& queue : out.queues)
        if (! queue->points.empty())
            reported.push_back ({ queue->id, queue->points.back() });

    return reported;
}

juce::MemoryBlock Instance::componentState() const
{
    Stream stream;
    impl->component->getState (&stream);
    return stream.data;
}

bool Instance::restore (const juce::MemoryBlock& state, bool thenController)
{
    // Component and controller each get a stream of their own, because reading moves the position
    // and the second reader has to start at the beginning too.
    Stream forComponent (state);
    if (impl->component->setState (&forComponent) != kResultOk)
        return false;

    // The SDK's base controller, which the framework's ends with, answers "not implemented".
    Stream forController (state);
    // Without the controller step, kResultOk takes its place, so the component's success alone
    // decides the result.
    const auto controllerResult = thenController ? impl->controller->setComponentState (&forController) : kResultOk;
    return controllerResult == kResultOk || controllerResult == kNotImplemented;
}

std::map<ParamId, double> Instance::pluginValues() const
{
    // Reads the component's state afresh instead of asking the controller, so the two sides can be
    // compared when they disagree.
    const auto state = componentState();
    std::map<ParamId, double> values;

    // State that does not decode as JUCE's binary XML gives an empty map, not an error.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
    {
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = child->getStringAttribute ("id");
            const auto& parameter = expectations::parameter (id);
            // The state holds plain values under layout IDs; both are translated here, so the map
            // can be compared directly with controller values and process changes.
            values[parameter.vst3Id] = normalised (id, static_cast<float> (child->getDoubleAttribute ("value")));
        }
    }

    return values;
}

HostLog& Instance::log() noexcept { return impl->log; }

double normalised (const juce::String& layoutId, float plain)
{
    return expectations::parameter (layoutId).range().convertTo0to1 (plain);
}
} // namespace vst3rig
