/*
 * Keeps one queue per parameter id in a vector, in first-added order. add goes through
 * addParameterData, which finds the id's queue or appends a new one, then appends the point to
 * that queue. The indexes handed out are vector positions, which stay valid because queues are
 * only ever appended.
 */
#include "tests/support/HostParameterChanges.h"

#include "tests/support/HostInterfaces.h"

using namespace Steinberg;

void HostParameterChanges::add (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
    int32 index = 0;
    // A second add for the same id lands in the same queue: add (5, 0.1) then add (5, 0.2, 32)
    // give one queue with points at offsets 0 and 32.
    if (auto* queue = addParameterData (id, index))
        queue->addPoint (sampleOffset, value, index);
}

tresult PLUGIN_API HostParameterChanges::queryInterface (const TUID asked, void** object)
{
    return HostInterfaces::query (asked, object, { { Vst::IParameterChanges_iid, this }, { FUnknown_iid, this } });
}

int32 PLUGIN_API HostParameterChanges::getParameterCount()
{
    return (int32) queues.size();
}

Vst::IParamValueQueue* PLUGIN_API HostParameterChanges::getParameterData (int32 index)
{
    // An out-of-range index, negative included, gives null.
    return index >= 0 && (size_t) index < queues.size() ? queues[(size_t) index].get() : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API HostParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // Linear search by id, so each id has at most one queue.
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = (int32) i;
            return queues[i].get();
        }
    }

    index = (int32) queues.size();
    queues.push_back (std::make_unique<Queue> (id));
    return queues.back().get();
}

tresult PLUGIN_API HostParameterChanges::Queue::queryInterface (const TUID asked, void** object)
{
    return HostInterfaces::query (asked, object, { { Vst::IParamValueQueue_iid, this }, { FUnknown_iid, this } });
}

tresult PLUGIN_API HostParameterChanges::Queue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || (size_t) index >= points.size())
        return kResultFalse;

    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultTrue;
}

tresult PLUGIN_API HostParameterChanges::Queue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // Points are kept in call order, with no sorting by offset and no merging of equal offsets.
    index = (int32) points.size();
    points.emplace_back (sampleOffset, value);
    return kResultTrue;
}
