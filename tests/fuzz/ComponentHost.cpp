#include "tests/fuzz/ComponentHost.h"

#include <juce_core/juce_core.h>

// The interfaces only: their code and identifiers come with JUCE's wrapper.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#include "tests/support/Vst3Query.h"
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace Steinberg;

// What a host's module loader calls, here linked in instead of looked up.
extern "C" bool ModuleEntry (void*);
extern "C" IPluginFactory* PLUGIN_API GetPluginFactory();

namespace
{
using FUnknownPrivate::iidEqual;

[[noreturn]] void hostFailed (const char* what)
{
    std::fprintf (stderr, "ComponentHost: %s\n", what);
    std::abort();
}

// Objects of the host live as long as the host holds them: counted, never freed by a release.
#define TOLVAR_HOST_REF_METHODS \
    uint32 PLUGIN_API addRef() override  { return (uint32) ++refCount; } \
    uint32 PLUGIN_API release() override { return (uint32) --refCount; } \
    int refCount = 1;

// The host's stream: reads the bytes it was given, in the shape asked for,
// and collects what the plug-in writes.
class HostStream final : public IBStream,
                         public ISizeableStream
{
public:
    HostStream (const void* data, std::size_t size, ComponentHost::StreamShape shapeIn)
        : bytes (static_cast<const char*> (data), static_cast<const char*> (data) + size), shape (shapeIn) {}

    HostStream() = default;

    TOLVAR_HOST_REF_METHODS

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (iidEqual (iid, ISizeableStream_iid) && shape.sizeable)
            return answer (static_cast<ISizeableStream*> (this), obj);

        if (iidEqual (iid, IBStream_iid) || iidEqual (iid, FUnknown_iid))
            return answer (static_cast<IBStream*> (this), obj);

        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        if (numBytes < 0)
            return kInvalidArgument;

        auto count = (int64) std::min ((std::size_t) numBytes, bytes.size() - (std::size_t) position);
        if (shape.piece > 0)
            count = std::min (count, (int64) shape.piece);

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (std::size_t) count);

        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;

        const auto* start = static_cast<const char*> (buffer);
        bytes.resize ((std::size_t) position);
        bytes.insert (bytes.end(), start, start + numBytes);
        position += numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
        const auto target = base + pos;

        if (target < 0 || target > (int64) bytes.size())
            return kInvalidArgument;

        position = target;
        if (result != nullptr)
            *result = position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;

        *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        if (size < 0)
            return kInvalidArgument;

        bytes.resize ((std::size_t) size);
        position = std::min (position, size);
        return kResultOk;
    }

    const std::vector<char>& getBytes() const { return bytes; }

private:
    template <typename Interface>
    tresult answer (Interface* object, void** obj)
    {
        addRef();
        *obj = object;
        return kResultOk;
    }

    std::vector<char> bytes;
    int64 position = 0;
    ComponentHost::StreamShape shape;
};

// What the host hands the factory: its name, and the run loop on which a
// Linux host serves the plug-in's file descriptors.
class HostContext final : public Vst::IHostApplication,
                          public Linux::IRunLoop
{
public:
    TOLVAR_HOST_REF_METHODS

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (iidEqual (iid, Linux::IRunLoop_iid))
        {
            addRef();
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }

        if (iidEqual (iid, Vst::IHostApplication_iid) || iidEqual (iid, FUnknown_iid))
        {
            addRef();
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "Tolvar fuzz host";
        for (std::size_t i = 0; i < sizeof (text); ++i)
            name[i] = (Vst::TChar) text[i];
        return kResultOk;
    }

    // Component and controller live in one process and talk without messages.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(),
                                        [handler] (const auto& entry) { return entry.first == handler; }),
                        handlers.end());
        return kResultTrue;
    }

    // JUCE runs its timers on a thread of its own, which posts to the descriptors above.
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override { return kNotImplemented; }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override                   { return kNotImplemented; }

    void dispatch()
    {
        // A descriptor that stays ready must not hold the input forever.
        for (int round = 0; round < 64; ++round)
        {
            std::vector<pollfd> fds;
            for (const auto& entry : handlers)
                fds.push_back ({ entry.second, POLLIN, 0 });

            if (fds.empty() || ::poll (fds.data(), (nfds_t) fds.size(), 0) <= 0)
                return;

            // A handler may register or unregister others as it runs.
            const auto ready = handlers;
            for (std::size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & POLLIN) != 0)
                    ready[i].first->onFDIsSet (ready[i].second);
        }
    }

private:
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
};

} // namespace

struct ComponentHost::Loaded
{
    HostContext context;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;

    static constexpr int maxBlockSize = 512;

    struct Bus
    {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };

    std::vector<Bus> inputBuses, outputBuses;
    std::vector<Vst::AudioBusBuffers> inputs, outputs;

    Loaded()
    {
        if (! ModuleEntry (nullptr) || (factory = GetPluginFactory()) == nullptr)
            hostFailed ("no factory");

        // Without the host's run loop the wrapper would serve JUCE's messages
        // on a thread of its own, alongside these calls.
        auto* factory3 = queryInterfaceOf<IPluginFactory3> (factory, IPluginFactory3_iid);
        if (factory3 == nullptr || factory3->setHostContext (static_cast<Vst::IHostApplication*> (&context)) != kResultTrue)
            hostFailed ("the factory took no host context");
        factory3->release();

        component = createComponent();
        if (component == nullptr || component->initialize (static_cast<Vst::IHostApplication*> (&context)) != kResultOk)
            hostFailed ("no component");

        TUID controllerClass;
        void* made = nullptr;
        if (component->getControllerClassId (controllerClass) != kResultTrue
            || factory->createInstance (controllerClass, Vst::IEditController_iid, &made) != kResultOk)
            hostFailed ("no controller");

        controller = static_cast<Vst::IEditController*> (made);
        if (controller->initialize (static_cast<Vst::IHostApplication*> (&context)) != kResultOk)
            hostFailed ("controller did not initialise");

        auto* componentPoint = queryInterfaceOf<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        auto* controllerPoint = queryInterfaceOf<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        if (componentPoint == nullptr || controllerPoint == nullptr
            || componentPoint->connect (controllerPoint) != kResultOk
            || controllerPoint->connect (componentPoint) != kResultOk)
            hostFailed ("component and controller did not connect");

        processor = queryInterfaceOf<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        if (processor == nullptr)
            hostFailed ("no audio processor");

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, 48000.0 };
        if (processor->setupProcessing (setup) != kResultTrue)
            hostFailed ("processing set-up refused");

        makeBuses (Vst::kInput, inputBuses, inputs);
        makeBuses (Vst::kOutput, outputBuses, outputs);

        if (component->setActive (true) != kResultOk)
            hostFailed ("did not activate");
        processor->setProcessing (true);
    }

    Vst::IComponent* createComponent()
    {
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
                continue;

            void* made = nullptr;
            if (factory->createInstance (info.cid, Vst::IComponent_iid, &made) == kResultOk)
                return static_cast<Vst::IComponent*> (made);
        }

        return nullptr;
    }

    // Every bus on, each with the channels its information gives.
    void makeBuses (Vst::BusDirection direction, std::vector<Bus>& buses, std::vector<Vst::AudioBusBuffers>& buffers)
    {
        const auto count = component->getBusCount (Vst::kAudio, direction);
        buses.resize ((std::size_t) count);
        buffers.resize ((std::size_t) count);

        for (int32 b = 0; b < count; ++b)
        {
            Vst::BusInfo info {};
            component->getBusInfo (Vst::kAudio, direction, b, info);
            component->activateBus (Vst::kAudio, direction, b, true);

            auto& bus = buses[(std::size_t) b];
            bus.channels.assign ((std::size_t) info.channelCount, std::vector<float> (maxBlockSize));
            for (auto& channel : bus.channels)
                bus.pointers.push_back (channel.data());

            auto& buffer = buffers[(std::size_t) b];
            buffer.numChannels = info.channelCount;
            buffer.silenceFlags = 0;
            buffer.channelBuffers32 = bus.pointers.data();
        }
    }
};

ComponentHost& ComponentHost::get()
{
    static auto* host = new ComponentHost();
    return *host;
}

ComponentHost::ComponentHost() : loaded (std::make_unique<Loaded>()) {}

ComponentHost::~ComponentHost() = default;

bool ComponentHost::setState (const void* data, std::size_t size, StreamShape shape)
{
    HostStream stream (data, size, shape);
    return loaded->component->setState (&stream) == kResultTrue;
}

bool ComponentHost::setState (const void* data, std::size_t size)
{
    return setState (data, size, StreamShape {});
}

bool ComponentHost::setState (const juce::MemoryBlock& state)
{
    return setState (state.getData(), state.getSize());
}

juce::MemoryBlock ComponentHost::getState()
{
    HostStream stream;
    if (loaded->component->getState (&stream) != kResultOk)
        return {};

    const auto& bytes = stream.getBytes();
    return { bytes.data(), bytes.size() };
}

int ComponentHost::getNumParameters()
{
    return (int) loaded->controller->getParameterCount();
}

void ComponentHost::setParameter (int index, double normalisedValue)
{
    Vst::ParameterInfo info {};
    if (loaded->controller->getParameterInfo (index, info) == kResultOk)
        loaded->controller->setParamNormalized (info.id, normalisedValue);
}

void ComponentHost::setBypass (bool shouldBeBypassed)
{
    for (int32 i = 0; i < loaded->controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (loaded->controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
        {
            loaded->controller->setParamNormalized (info.id, shouldBeBypassed ? 1.0 : 0.0);
            return;
        }
    }

    hostFailed ("no bypass parameter");
}

void ComponentHost::processBlock (int numSamples)
{
    numSamples = juce::jlimit (0, Loaded::maxBlockSize, numSamples);

    for (auto& bus : loaded->inputBuses)
        for (auto& channel : bus.channels)
            for (int i = 0; i < numSamples; ++i)
                channel[(std::size_t) i] = 0.5f * std::sin (0.05f * (float) i);

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = (int32) loaded->inputs.size();
    data.numOutputs = (int32) loaded->outputs.size();
    data.inputs = loaded->inputs.data();
    data.outputs = loaded->outputs.data();

    loaded->processor->process (data);
}

void ComponentHost::dispatchMessages()
{
    loaded->context.dispatch();
}
