/*
 * Declares the host's parameter-change container and its per-parameter queue. Both answer addRef
 * and release with 1 and never delete themselves, so the test that owns the container keeps it,
 * and the queues in it, alive while a plug-in holds their pointers. The container owns its queues
 * through unique_ptr and hands the plug-in raw pointers to them.
 */
#pragma once

#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <memory>
#include <vector>

// A block's parameter changes as a host passes them in: one queue of points
// per parameter, in the order added.
class HostParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    // Appends a point for id, creating its queue on first use; the offset defaults to the block's
    // start.
    void add (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, Steinberg::int32 sampleOffset = 0);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

private:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        // A queue is bound to one parameter id for its whole life.
        explicit Queue (Steinberg::Vst::ParamID parameter) : id (parameter) {}

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** object) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override;

    private:
        Steinberg::Vst::ParamID id;
        // Pairs of sample offset and value, in the order added.
        std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
    };

    // Each queue lives on the heap, so its address stays the same when the vector reallocates.
    std::vector<std::unique_ptr<Queue>> queues;
};
