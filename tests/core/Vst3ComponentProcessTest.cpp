// The host's set-up, blocks and values as IAudioProcessor and IEditController
// get them, against the built module, with a steady sine in and the output looked at.
#include <gtest/gtest.h>

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include "tests/support/BoundedChild.h"
#include "tests/support/HostBlock.h"
#include "tests/support/HostEventList.h"
#include "tests/support/HostParameterChanges.h"
#include "tests/support/Vst3Plugin.h"
#include "tests/support/Vst3Row.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <sys/resource.h>

namespace
{
using namespace Steinberg;

// Checks add up by +, whose operands run in no set order: whatever acts on
// the plug-in comes first, in statements of its own.
constexpr auto unless = &Vst3Row::unless;

constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr auto inf = std::numeric_limits<double>::infinity();

using Bend = std::function<void (Vst::ProcessData&)>;

// problems collects failure texts, and empty means every check passed. lastRms is the output level
// of the last block processed.
struct Run
{
    std::string problems;
    double lastRms = 0.0;
};

// Sixteen blocks of the sine, each bent as asked: each must be processed and finite.
Run run (Vst3Plugin& plugin, int32 blockSize = 512, const Bend& bend = {})
{
    Run result;
    // Stops at the first block that adds a problem, so lastRms then belongs to the failing block.
    for (int i = 0; i < 16 && result.problems.empty(); ++i)
    {
        HostBlock block (blockSize);
        // The bend edits the block's process data before it reaches the plug-in.
        if (bend)
            bend (block.data);
        const auto answer = plugin.process (block);
        // Each unless adds its text only when its check fails; the answer must be kResultTrue.
        result.problems += unless (answer == kResultTrue, "block " + std::to_string (i) + " answered " + std::to_string (answer))
                           + unless (block.outputIsFinite(), "block " + std::to_string (i) + " is not finite");
        result.lastRms = block.outputRms();
    }
    return result;
}

// ... and the last one sounding.
std::string sounds (Vst3Plugin& plugin, int32 blockSize = 512, const Bend& bend = {})
{
    const auto result = run (plugin, blockSize, bend);
    // An RMS of 0.05 or below on the last block counts as silent.
    return result.problems + unless (result.lastRms > 0.05, "silent: rms " + std::to_string (result.lastRms));
}

// A sample rate no device runs at, then a sound one: finite first, sound again after.
Vst3Row oddRate (const std::string& name, double rate)
{
    return { "sample rate " + name + ", then 48 kHz",
             [rate] (Vst3Plugin& plugin)
             {
                 // The answer to the odd rate is not checked; only that the blocks run and stay
                 // finite.
                 plugin.restart (rate, 512);
                 auto problems = run (plugin).problems;
                 // The sound set-up must be taken afresh, and the sine must sound again after it.
                 problems += unless (plugin.restart (48000.0, 512) == kResultOk, "48 kHz refused");
                 return problems + sounds (plugin);
             } };
}

// A block size JUCE's buffers cannot be sized by: refused, and the last set-up still plays.
Vst3Row refusedBlockSize (int32 maxSamples)
{
    return { "maxSamplesPerBlock " + std::to_string (maxSamples),
             [maxSamples] (Vst3Plugin& plugin)
             {
                 // The refusal must be exactly kResultFalse.
                 const auto problems = unless (plugin.restart (48000.0, maxSamples) == kResultFalse, "setupProcessing took it");
                 // Plays 64-sample blocks after the refusal.
                 return problems + sounds (plugin, 64);
             } };
}

// The work done with no more address space than the process has mapped and
// this much more; the limit as it was after.
template <typename Work>
auto withAddressSpaceLeft (size_t bytes, Work&& work)
{
    // Keeps the original limits so they can be restored after the work.
    rlimit before {};
    ::getrlimit (RLIMIT_AS, &before);
    // The soft limit is the mapped size plus the allowance, never above the hard limit, which a
    // soft limit may not exceed.
    const auto lowered = std::min ((rlim_t) BoundedChild::addressSpaceInUse() + bytes, before.rlim_max);
    const rlimit limit { lowered, before.rlim_max };
    ::setrlimit (RLIMIT_AS, &limit);
    // Only the work runs under the lowered limit.
    const auto result = work();
    ::setrlimit (RLIMIT_AS, &before);
    return result;
}

// A block larger than the set-up allows: refused, the host's output left silent.
std::string refusesOversizedBlock (Vst3Plugin& plugin, int32 numSamples)
{
    HostBlock block (numSamples);
    block.fill (0.25f, 7.0f);
    const auto answer = plugin.process (block);
    // kResultFalse is the expected answer, and the output must come back silent.
    return unless (answer == kResultFalse, "process answered " + std::to_string (answer))
           + unless (block.outputIsSilent(), "the host's output is not silent");
}

// A block the host got wrong: an error, and every buffer as the host left it.
Vst3Row malformed (const std::string& name, void (*bend) (Vst::ProcessData&))
{
    return { name,
             [bend] (Vst3Plugin& plugin)
             {
                 HostBlock block (64);
                 block.fill (0.5f, 7.0f);
                 // The bend runs after the fill, so holds checks the buffers against those same
                 // fill values.
                 bend (block.data);
                 const auto answer = plugin.process (block);
                 // Any answer but kResultOk passes; the buffers must still hold exactly what the
                 // fill wrote.
                 return unless (answer != kResultOk, "process answered kResultOk")
                        + unless (block.holds (0.5f, 7.0f), "the host's buffers were written");
             } };
}

// A second bus of this direction, of as many channels of canaries as asked,
// handed after the block's own.
struct SecondBus
{
    // Each channel has at least one sample, so a 0-sample block still gets a valid buffer per
    // channel.
    SecondBus (Vst::ProcessData& data, Vst::BusDirection direction, int32 numChannels, float canary)
        : channels ((size_t) numChannels, std::vector<float> ((size_t) std::max (data.numSamples, 1), canary))
    {
        for (auto& channel : channels)
            pointers.push_back (channel.data());

        // References to the data's bus pointer and bus count for the chosen direction, so the
        // lines below rewrite the host's data in place.
        auto*& buses = direction == Vst::kInput ? data.inputs : data.outputs;
        auto& numBuses = direction == Vst::kInput ? data.numInputs : data.numOutputs;
        // The block's own bus stays first; the second starts zeroed.
        both = { buses[0], {} };
        both[1].numChannels = numChannels;
        // A bus of no channels is handed a null buffer list.
        both[1].channelBuffers32 = numChannels > 0 ? pointers.data() : nullptr;
        // The data now points into this object's array, so it must outlive every process call on
        // that block.
        buses = both.data();
        numBuses = 2;
    }

    bool isSilent() const
    {
        return std::all_of (channels.begin(), channels.end(), [] (const auto& channel)
                            { return std::all_of (channel.begin(), channel.end(), [] (float s) { return std::fpclassify (s) == FP_ZERO; }); });
    }

    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
    std::array<Vst::AudioBusBuffers, 2> both {};
};

bool same (double a, double b)
{
    // An absolute tolerance of 1e-9, meant for normalised values between 0 and 1.
    return std::abs (a - b) < 1.0e-9;
}

bool holdsNan (std::string state)
{
    // Works on a lowercased copy, so NaN and NAN match too.
    for (auto& c : state)
        c = (char) std::tolower ((unsigned char) c);
    // Matches only a quote directly before nan or -nan, i.e. an attribute value that starts with
    // them.
    return state.find ("\"nan") != std::string::npos || state.find ("\"-nan") != std::string::npos;
}

// Gain as it was on the controller, in the saved state and on the component
// (read back through the controller), and the sine still sounding.
std::string keepsGain (Vst3Plugin& plugin, double before, const std::string& stateBefore)
{
    const auto gain = plugin.parameterId ("Gain");
    const auto state = plugin.state();
    // The controller must still hold the earlier value.
    const auto onController = plugin.controller->getParamNormalized (gain);
    auto problems = unless (same (onController, before), "the controller's Gain is " + std::to_string (onController))
                    + unless (! holdsNan (state), "the saved state holds nan")
                    + unless (state == stateBefore, "the saved state changed");
    problems += sounds (plugin);
    // Copies the component's values to the controller, so the next read shows what the component
    // holds.
    plugin.syncController();
    const auto onComponent = plugin.controller->getParamNormalized (gain);
    return problems + unless (same (onComponent, before), "the component's Gain is " + std::to_string (onComponent));
}

Vst3Row gainInABlock (const std::string& name, double value)
{
    return { "Gain " + name + " in a block",
             [value] (Vst3Plugin& plugin)
             {
                 const auto gain = plugin.parameterId ("Gain");
                 const auto before = plugin.controller->getParamNormalized (gain);
                 const auto state = plugin.state();
                 HostParameterChanges changes;
                 changes.add (gain, value);
                 HostBlock block (512);
                 // Points the block's parameter changes at the local queue, which outlives this
                 // process call.
                 block.data.inputParameterChanges = &changes;
                 // The answer is not checked here; keepsGain judges what remains afterwards.
                 plugin.process (block);
                 return keepsGain (plugin, before, state);
             } };
}

Vst::ProcessContext context (double tempo, double sampleRate)
{
    Vst::ProcessContext result {};
    // Marks the transport as playing with a valid tempo, so the tempo field is read.
    result.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
    result.tempo = tempo;
    result.sampleRate = sampleRate;
    // 48000 samples is one second into the project at 48 kHz.
    result.projectTimeSamples = 48000;
    return result;
}
} // namespace

TEST (Vst3ComponentProcess, HostSetUpBlocksAndValues)
{
    const std::vector<Vst3Row> rows = {
        oddRate ("0", 0.0),
        oddRate ("NaN", notANumber),
        oddRate ("+inf", inf),
        oddRate ("1e12", 1.0e12),
        refusedBlockSize (0),
        refusedBlockSize (-512),
        refusedBlockSize (0x7fffffff),
        // One step inside: the smallest block size, taken, and a block one longer refused.
        { "maxSamplesPerBlock 1",
          [] (Vst3Plugin& plugin)
          {
              // A one-sample set-up must be taken, must play one-sample blocks, and must refuse a
              // block of two.
              const auto problems = unless (plugin.restart (48000.0, 1) == kResultOk, "1 per block refused");
              return problems + run (plugin, 1).problems + refusesOversizedBlock (plugin, 2);
          } },
        { "65536 samples after 64 per block",
          [] (Vst3Plugin& plugin)
          {
              const auto problems = unless (plugin.restart (48000.0, 64) == kResultOk, "64 per block refused");
              return problems + refusesOversizedBlock (plugin, 65536);
          } },
        { "1024 samples after 16 per block while active",
          [] (Vst3Plugin& plugin)
          {
              // Changes the set-up while still active and processing, unlike the deactivated path
              // below.
              Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 16, 48000.0 };
              plugin.processor->setupProcessing (setup);
              return refusesOversizedBlock (plugin, 1024);
          } },
        { "a block size the wrapper can allocate but the plug-in then cannot",
          [] (Vst3Plugin& plugin)
          {
              // Stops processing and deactivates before the large set-up.
              plugin.processor->setProcessing (false);
              plugin.component->setActive (false);
              // 8388608 is 8M samples.
              Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 8388608, 48000.0 };
              const auto setUp = plugin.processor->setupProcessing (setup);
              // Room for the two LFOs' ramps (JUCE's oscillators, 48 MiB each), not then for the
              // plug-in's dry buffer, two channels of 8M floats (64 MiB).
              const auto activated = withAddressSpaceLeft ((size_t) 128 << 20, [&plugin] { return plugin.component->setActive (true); });
              auto problems = unless (setUp == kResultTrue, "setupProcessing refused 8388608 samples")
                              + unless (activated == kResultFalse, "setActive answered " + std::to_string (activated));
              // Back at the last set-up that played: 512 samples sound, more are refused.
              problems += sounds (plugin) + refusesOversizedBlock (plugin, 1024);
              // A fresh 512-sample set-up must be taken and must sound.
              problems += unless (plugin.restart (48000.0, 512) == kResultOk, "48 kHz and 512 samples refused");
              return problems + sounds (plugin);
          },
          std::chrono::seconds (20),
          // The module takes about 150 MiB when it loads, JUCE's scratch buffers for this size 384 MiB.
          (size_t) 1 << 30 },
        malformed ("a block of -1 samples", [] (Vst::ProcessData& data) { data.numSamples = -1; }),
        malformed ("an output bus of -1 channels", [] (Vst::ProcessData& data) { data.outputs[0].numChannels = -1; }),
        malformed ("an input bus of -1 channels", [] (Vst::ProcessData& data) { data.inputs[0].numChannels = -1; }),
        malformed ("-1 input buses", [] (Vst::ProcessData& data) { data.numInputs = -1; }),
        malformed ("-1 output buses", [] (Vst::ProcessData& data) { data.numOutputs = -1; }),
        // A bus of no channels is one the host has off, as an inactive sidechain.
        { "a sidechain input of 0 channels",
          [] (Vst3Plugin& plugin)
          {
              // Held outside the bend so each block's second bus outlives its process call; the
              // next block replaces it.
              std::unique_ptr<SecondBus> sidechain;
              return sounds (plugin, 512, [&sidechain] (Vst::ProcessData& data)
                             { sidechain = std::make_unique<SecondBus> (data, Vst::kInput, 0, 0.0f); });
          } },
        // What hosts send between blocks to hand over parameter changes.
        { "a parameter flush: 0 samples, no buses",
          [] (Vst3Plugin& plugin)
          {
              const auto gain = plugin.parameterId ("Gain");
              HostParameterChanges changes;
              changes.add (gain, 0.75);
              // Zero-initialised, so numSamples is 0 and no buses are given.
              Vst::ProcessData flush {};
              flush.processMode = Vst::kRealtime;
              flush.symbolicSampleSize = Vst::kSample32;
              flush.inputParameterChanges = &changes;
              // Calls the processor directly, since this data has no HostBlock behind it.
              const auto answer = plugin.processor->process (flush);
              // Reads the component's value through the controller after the flush.
              plugin.syncController();
              const auto taken = plugin.controller->getParamNormalized (gain);
              auto problems = unless (answer == kResultTrue, "process answered " + std::to_string (answer))
                              + unless (same (taken, 0.75), "the component's Gain is " + std::to_string (taken));
              return problems + sounds (plugin);
          } },
        { "a refused block with a second output bus",
          [] (Vst3Plugin& plugin)
          {
              const auto problems = unless (plugin.restart (48000.0, 64) == kResultOk, "64 per block refused");
              HostBlock block (1024);
              block.fill (0.25f, 7.0f);
              // A second output bus of two channels filled with 7.0, which the refusal must also
              // clear.
              const SecondBus second (block.data, Vst::kOutput, 2, 7.0f);
              const auto answer = plugin.process (block);
              return problems + unless (answer == kResultFalse, "process answered " + std::to_string (answer))
                     + unless (block.outputIsSilent(), "the first output bus is not silent")
                     + unless (second.isSilent(), "the second output bus is not silent");
          } },
        { "Gain NaN on the controller",
          [] (Vst3Plugin& plugin)
          {
              const auto gain = plugin.parameterId ("Gain");
              const auto before = plugin.controller->getParamNormalized (gain);
              const auto state = plugin.state();
              // Sent straight to the controller, with no block involved.
              plugin.controller->setParamNormalized (gain, notANumber);
              return keepsGain (plugin, before, state);
          } },
        gainInABlock ("NaN", notANumber),
        gainInABlock ("+inf", inf),
        gainInABlock ("-inf", -inf),

        // Harmless already; kept so that they stay so.
        { "an empty event list",
          [] (Vst3Plugin& plugin)
          {
              HostEventList events;
              return sounds (plugin, 512, [&events] (Vst::ProcessData& data) { data.inputEvents = &events; });
          } },
        { "tempo NaN in the process context, gate and synced delay on",
          [] (Vst3Plugin& plugin)
          {
              // Turns on the three parameters by title at their normalised maximum.
              for (auto* title : { "Gate Active", "Delay Active", "Delay Sync" })
                  plugin.controller->setParamNormalized (plugin.parameterId (title), 1.0);
              auto playing = context (notANumber, 48000.0);
              // Only acceptance and finite output are checked, not sounding.
              return run (plugin, 512, [&playing] (Vst::ProcessData& data) { data.processContext = &playing; }).problems;
          } },
        { "sample rate 0 in the process context",
          [] (Vst3Plugin& plugin)
          {
              auto playing = context (120.0, 0.0);
              // The context's rate is 0 while the set-up's rate is unchanged; the sine must still
              // sound.
              return sounds (plugin, 512, [&playing] (Vst::ProcessData& data) { data.processContext = &playing; });
          } },
        { "values 7 and -3 clamped to 1 and 0",
          [] (Vst3Plugin& plugin)
          {
              const auto gain = plugin.parameterId ("Gain");
              std::string problems;
              // Each pair is an out-of-range value and the end of 0..1 it must become.
              for (const auto& [value, clamped] : { std::pair { 7.0, 1.0 }, std::pair { -3.0, 0.0 } })
              {
                  plugin.controller->setParamNormalized (gain, value);
                  problems += unless (same (plugin.controller->getParamNormalized (gain), clamped),
                                      "the controller holds " + std::to_string (plugin.controller->getParamNormalized (gain)));

                  // Resets to 0.5, so the clamped value after the run can only come from the
                  // block.
                  plugin.controller->setParamNormalized (gain, 0.5);
                  HostParameterChanges changes;
                  changes.add (gain, value);
                  problems += run (plugin, 512, [&changes] (Vst::ProcessData& data) { data.inputParameterChanges = &changes; }).problems;
                  // Reads back what the component took from the block.
                  plugin.syncController();
                  problems += unless (same (plugin.controller->getParamNormalized (gain), clamped),
                                      "the component holds " + std::to_string (plugin.controller->getParamNormalized (gain)));
              }
              return problems;
          } },
        { "unknown parameter ids",
          [] (Vst3Plugin& plugin)
          {
              // An id the test treats as unknown to the plug-in.
              constexpr Vst::ParamID unknown = 0x7ffffff0;
              const auto state = plugin.state();
              HostParameterChanges changes;
              changes.add (unknown, 0.5);
              // The controller must not answer kResultOk for it.
              auto problems = unless (plugin.controller->setParamNormalized (unknown, 0.5) != kResultOk, "the controller took an unknown id");
              problems += sounds (plugin, 512, [&changes] (Vst::ProcessData& data) { data.inputParameterChanges = &changes; });
              // The block carrying the unknown id must leave the saved state as it was.
              return problems + unless (plugin.state() == state, "the saved state changed");
          } },
        { "texts nan, inf and -inf for Gain",
          [] (Vst3Plugin& plugin)
          {
              const auto gain = plugin.parameterId ("Gain");
              std::string problems;
              for (const auto* text : { u"nan", u"inf", u"-inf" })
              {
                  // Zero-filled, so the copied text stays terminated.
                  Vst::String128 typed {};
                  std::copy (text, text + std::char_traits<char16_t>::length (text), typed);
                  // Starts at 0.5 so a parse that fails leaves a value in range.
                  Vst::ParamValue value = 0.5;
                  // Only a text that parses is range-checked and applied.
                  if (plugin.controller->getParamValueByString (gain, typed, value) == kResultOk)
                  {
                      problems += unless (value >= 0.0 && value <= 1.0, "the text reads as " + std::to_string (value));
                      plugin.controller->setParamNormalized (gain, value);
                  }
                  const auto held = plugin.controller->getParamNormalized (gain);
                  // Whatever was parsed, the held value must be in 0..1, and no nan may reach the
                  // saved state.
                  problems += unless (held >= 0.0 && held <= 1.0, "the controller holds " + std::to_string (held))
                              + unless (! holdsNan (plugin.state()), "the saved state holds nan");
                  // The plug-in must still run finite blocks after each text.
                  problems += run (plugin).problems;
              }
              return problems;
          } },
    };

    // Runs every row in order.
    Vst3Row::runAll (rows);
}
