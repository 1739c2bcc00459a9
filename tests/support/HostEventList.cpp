/*
 * Answers queries for the empty event list as IEventList or FUnknown, both being the object
 * itself.
 */
#include "tests/support/HostEventList.h"

#include "tests/support/HostInterfaces.h"

Steinberg::tresult PLUGIN_API HostEventList::queryInterface (const Steinberg::TUID asked, void** object)
{
    return HostInterfaces::query (asked, object, { { Steinberg::Vst::IEventList_iid, this }, { Steinberg::FUnknown_iid, this } });
}
