#pragma once

#include "pluginterfaces/base/funknown.h"

#include <initializer_list>

// queryInterface for the host's objects of the test's own. The test owns
// them, so they count no references: the plug-in's release deletes nothing.
struct HostInterfaces
{
    struct Entry
    {
        const Steinberg::TUID& iid;
        Steinberg::FUnknown* object;
    };

    // The object listed for the identifier asked for, or kNoInterface.
    static Steinberg::tresult query (const Steinberg::TUID asked, void** object, std::initializer_list<Entry> offered);
};
