// The values a host sets on the controller from its own controls, against the
// built module: they reach the processor and the saved state whether blocks
// still come or not, and while they come the values the blocks carry play.
#include <gtest/gtest.h>

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include "tests/support/HostBlock.h"
#include "tests/support/HostParameterChanges.h"
#include "tests/support/HostStream.h"
#include "tests/support/Vst3Plugin.h"
#include "tests/support/Vst3Row.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace Steinberg;

// Checks add up by +, whose operands run in no set order: whatever acts on
// the plug-in comes first, in statements of its own.
constexpr auto unless = &Vst3Row::unless;

using Values = std::map<Vst::ParamID, double>;

enum class Transport { playing, stopped, none };

struct Played
{
    std::string problems;
    double rms = 0.0;
};

// One block of the sine with its process context saying so, carrying these changes.
Played block (Vst3Plugin& plugin, Transport transport, const Values& changes = {})
{
    Vst::ProcessContext context {};
    context.state = transport == Transport::playing ? Vst::ProcessContext::kPlaying : 0;
    context.sampleRate = 48000.0;

    HostParameterChanges carried;
    for (const auto& [id, value] : changes)
        carried.add (id, value);

    HostBlock hostBlock (512);
    hostBlock.data.processContext = transport == Transport::none ? nullptr : &context;
    hostBlock.data.inputParameterChanges = &carried;
    const auto answer = plugin.process (hostBlock);
    return { unless (answer == kResultTrue, "process answered " + std::to_string (answer)), hostBlock.outputRms() };
}

std::string blocks (Vst3Plugin& plugin, Transport transport)
{
    std::string problems;
    for (int i = 0; i < 4; ++i)
        problems += block (plugin, transport).problems;
    return problems;
}

// Gain and a choice moved in the host's own form of the parameters, each on its grid.
Values controls (const Vst3Plugin& plugin)
{
    return { { plugin.parameterId ("Gain"), 0.75 }, { plugin.parameterId ("Filter A Mode"), 1.0 / 3.0 } };
}

void set (Vst3Plugin& plugin, const Values& values)
{
    for (const auto& [id, value] : values)
        plugin.controller->setParamNormalized (id, value);
}

std::string differences (const std::string& where, const Values& expected, const Vst3Plugin& holder)
{
    std::string text;
    for (const auto& [id, value] : expected)
    {
        const auto got = holder.controller->getParamNormalized (id);
        text += unless (std::abs (got - value) < 1.0e-6,
                        where + ": parameter " + std::to_string (id) + " is " + std::to_string (got) + ", not " + std::to_string (value));
    }
    return text;
}

// The processor's values, as the controller takes them from the component
// (JUCE's reads the processor's parameters), without asking for the state.
std::string processorHolds (Vst3Plugin& plugin, const Values& expected)
{
    HostStream ignored;
    plugin.controller->setComponentState (&ignored);
    return differences ("the processor", expected, plugin);
}

// The state the component saves now, loaded into another instance.
std::string stateHolds (Vst3Plugin& plugin, const Values& expected)
{
    const auto saved = plugin.state();
    Vst3Plugin reader (plugin.module);
    reader.loadState (saved);
    return differences ("the saved state", expected, reader);
}

// The change made after blocks of this kind, and none since: on the processor at once
// where the transport did not play, and in the next state.
Vst3Row changedAfter (const std::string& name, Transport transport)
{
    return { "blocks " + name + ", then none: the change is in the next state and on the processor",
             [transport] (Vst3Plugin& plugin)
             {
                 auto problems = blocks (plugin, transport);
                 const auto changed = controls (plugin);
                 set (plugin, changed);
                 if (transport == Transport::playing)
                 {
                     problems += stateHolds (plugin, changed);
                     return problems + processorHolds (plugin, changed);
                 }
                 problems += processorHolds (plugin, changed);
                 return problems + stateHolds (plugin, changed);
             } };
}

// The host stops blocks as it would (setProcessing (false), or setActive (false)) after
// playing ones: a change made before and one made after reach the processor.
Vst3Row changedAroundStop (const std::string& name, void (*stop) (Vst3Plugin&))
{
    return { name + " after playing blocks: the changes before and after it reach the processor",
             [stop] (Vst3Plugin& plugin)
             {
                 auto problems = blocks (plugin, Transport::playing);
                 const auto changed = controls (plugin);
                 const auto gain = plugin.parameterId ("Gain");
                 const Values before { { gain, changed.at (gain) } };
                 set (plugin, before);
                 stop (plugin);
                 problems += processorHolds (plugin, before);
                 set (plugin, changed);
                 problems += processorHolds (plugin, changed);
                 return problems + stateHolds (plugin, changed);
             } };
}
} // namespace

TEST (Vst3HostControls, ReachTheProcessorWhetherBlocksComeOrNot)
{
    const std::vector<Vst3Row> rows = {
        changedAfter ("with the transport playing", Transport::playing),
        changedAfter ("with the transport stopped", Transport::stopped),
        changedAfter ("with no process context", Transport::none),
        { "playing blocks, a change at once, then none for longer than the next was due: a Gain set then is on the processor at once, after the first change",
          [] (Vst3Plugin& plugin)
          {
              auto problems = blocks (plugin, Transport::playing);
              auto changed = controls (plugin);
              set (plugin, changed);
              // The wrapper takes blocks to have stopped after 200 ms and twice the last one's length.
              std::this_thread::sleep_for (std::chrono::seconds (1));
              const auto gain = plugin.parameterId ("Gain");
              changed[gain] = 1.0;
              plugin.controller->setParamNormalized (gain, 1.0);
              problems += processorHolds (plugin, changed);
              return problems + stateHolds (plugin, changed);
          } },
        { "a playing block after the change: it plays the controller's values, but its own Gain",
          [] (Vst3Plugin& plugin)
          {
              auto problems = blocks (plugin, Transport::playing);
              auto changed = controls (plugin);
              const auto gain = plugin.parameterId ("Gain");
              set (plugin, changed);
              changed[gain] = 0.25;
              problems += block (plugin, Transport::playing, { { gain, 0.25 } }).problems;
              problems += processorHolds (plugin, changed);
              return problems + stateHolds (plugin, changed);
          } },
        { "playing blocks each carrying Gain, the controller's Gain set between them: the blocks' Gain plays and is saved",
          [] (Vst3Plugin& plugin)
          {
              const auto gain = plugin.parameterId ("Gain");
              const Values carried { { gain, 0.25 } };
              Vst3Plugin alone (plugin.module);
              std::string problems;
              for (int i = 0; i < 8; ++i)
              {
                  const auto expected = block (alone, Transport::playing, carried);
                  const auto played = block (plugin, Transport::playing, carried);
                  problems += expected.problems + played.problems;
                  problems += unless (std::abs (played.rms - expected.rms) <= 1.0e-6 * expected.rms,
                                      "block " + std::to_string (i) + " played rms " + std::to_string (played.rms)
                                          + ", not " + std::to_string (expected.rms));
                  plugin.controller->setParamNormalized (gain, i % 2 == 0 ? 0.75 : 1.0);
              }
              problems += block (plugin, Transport::playing, carried).problems;
              problems += processorHolds (plugin, carried);
              return problems + stateHolds (plugin, carried);
          } },
        changedAroundStop ("setProcessing (false)", [] (Vst3Plugin& plugin) { plugin.processor->setProcessing (false); }),
        changedAroundStop ("setActive (false)", [] (Vst3Plugin& plugin) { plugin.component->setActive (false); }),
    };

    Vst3Row::runAll (rows);
}
