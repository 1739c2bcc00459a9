/*
 * Implements the in-process VST3 host declared in the header, with everything kept in one Loaded
 * object built on the first get(). Loaded holds the host context, the module made from the
 * linked-in entry points, the plug-in built over both, and one set of sample buffers per bus.
 * setState wraps the caller's bytes in a HostStream shaped by StreamShape and hands it to the
 * component, while getState returns the plug-in's saved bytes. Parameter calls go through the
 * controller, processBlock runs one process call over the fixed buffers, and a load failure aborts
 * the process.
 */
#include "tests/fuzz/ComponentHost.h"

#include <juce_core/juce_core.h>

// The interfaces only: their code and identifiers come with JUCE's wrapper.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

// The tests' own host: its stream, its run loop, and its way of loading and
// setting up the plug-in.
#include "tests/support/HostInterfaces.h"
#include "tests/support/HostRunLoop.h"
#include "tests/support/HostStream.h"
#include "tests/support/Vst3Module.h"
#include "tests/support/Vst3Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg;

// What a host's module loader looks up, here linked in.
extern "C" bool ModuleEntry (void*);
extern "C" bool ModuleExit();
extern "C" IPluginFactory* PLUGIN_API GetPluginFactory();

namespace
{
[[noreturn]] void hostFailed (const char* what)
{
    std::fprintf (stderr, "ComponentHost: %s\n", what);
    std::abort();
}

// What the host hands the factory: its name, and the run loop on which a
// Linux host serves the plug-in's file descriptors. The host owns it and
// counts no references.
class HostContext final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Answers the run loop for Linux::IRunLoop and the context itself for IHostApplication and
        // FUnknown; any other iid is left to HostInterfaces::query to refuse.
        return HostInterfaces::query (iid, obj, { { Linux::IRunLoop_iid, &runLoop },
                                                  { Vst::IHostApplication_iid, this },
                                                  { FUnknown_iid, this } });
    }

    // Fixed counts: the context lives exactly as long as Loaded, so dropping a reference never
    // frees it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "Tolvar fuzz host";
        // Copies the terminating zero too, so the name ends with a null: 16 characters plus
        // terminator, 17 TChars, well within String128's 128.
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

    HostRunLoop runLoop;
};

} // namespace

struct ComponentHost::Loaded
{
    // Members are built in declaration order, so context and module exist before plugin is
    // constructed from them, and they are destroyed after it.
    HostContext context;
    Vst3Module module { ModuleEntry, ModuleExit, GetPluginFactory };
    Vst3Plugin plugin { module, &context, Vst3Plugin::Buses::every };

    // Every channel holds this many samples; processBlock clamps its count to it, so process never
    // goes past a buffer.
    static constexpr int maxBlockSize = 512;

    struct Bus
    {
        std::vector<std::vector<float>> channels;
        // Points into the channel vectors, which are never resized after makeBuses, so these stay
        // valid.
        std::vector<float*> pointers;
    };

    std::vector<Bus> inputBuses, outputBuses;
    std::vector<Vst::AudioBusBuffers> inputs, outputs;

    Loaded()
    {
        if (module.factory == nullptr)
            hostFailed ("no factory");

        if (! plugin.isReady())
            hostFailed ("the plug-in did not load, connect and set up");

        // Each AudioBusBuffers points into its Bus's pointer vector, so neither vector may be
        // resized after this.
        makeBuses (Vst::kInput, inputBuses, inputs);
        makeBuses (Vst::kOutput, outputBuses, outputs);
    }

    // Buffers for every bus, each with the channels its information gives.
    void makeBuses (Vst::BusDirection direction, std::vector<Bus>& buses, std::vector<Vst::AudioBusBuffers>& buffers)
    {
        const auto count = plugin.component->getBusCount (Vst::kAudio, direction);
        buses.resize ((std::size_t) count);
        buffers.resize ((std::size_t) count);

        for (int32 b = 0; b < count; ++b)
        {
            Vst::BusInfo info {};
            plugin.component->getBusInfo (Vst::kAudio, direction, b, info);

            auto& bus = buses[(std::size_t) b];
            // A stereo bus, for example, gets two vectors of 512 zeros.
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
    // Never deleted, and a function-local static is initialised once even when several threads
    // call first.
    static auto* host = new ComponentHost();
    return *host;
}

ComponentHost::ComponentHost() : loaded (std::make_unique<Loaded>()) {}

ComponentHost::~ComponentHost() = default;

bool ComponentHost::setState (const void* data, std::size_t size, StreamShape shape)
{
    // A piece of 0 becomes 0x7fffffff, the largest int32, so every read is answered whole; a piece
    // of 3 answers at most 3 bytes per read.
    HostStream stream (std::string (static_cast<const char*> (data), size), shape.piece > 0 ? shape.piece : 0x7fffffff, shape.sizeable);
    return loaded->plugin.component->setState (&stream) == kResultTrue;
}

bool ComponentHost::setState (const void* data, std::size_t size)
{
    // The default shape: sizeable, with each read answered whole.
    return setState (data, size, StreamShape {});
}

bool ComponentHost::setState (const juce::MemoryBlock& state)
{
    return setState (state.getData(), state.getSize());
}

juce::MemoryBlock ComponentHost::getState()
{
    const auto bytes = loaded->plugin.state();
    return { bytes.data(), bytes.size() };
}

int ComponentHost::getNumParameters()
{
    return (int) loaded->plugin.controller->getParameterCount();
}

void ComponentHost::setParameter (int index, double normalisedValue)
{
    Vst::ParameterInfo info {};
    // An index out of range makes getParameterInfo fail, and then nothing is set.
    if (loaded->plugin.controller->getParameterInfo (index, info) == kResultOk)
        loaded->plugin.controller->setParamNormalized (info.id, normalisedValue);
}

void ComponentHost::setBypass (bool shouldBeBypassed)
{
    loaded->plugin.controller->setParamNormalized (loaded->plugin.bypassId(), shouldBeBypassed ? 1.0 : 0.0);
}

void ComponentHost::processBlock (int numSamples)
{
    // A request for 1000 samples runs 512; a negative one runs 0.
    numSamples = juce::jlimit (0, Loaded::maxBlockSize, numSamples);

    // The same sine, 0.5·sin(0.05·i) and starting at phase 0, is written again into every input
    // channel on each call.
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

    // The result of process is not checked; whatever the plug-in writes stays in outputBuses until
    // the next block.
    loaded->plugin.processor->process (data);
}

void ComponentHost::dispatchMessages()
{
    loaded->context.runLoop.dispatchReady();
}
