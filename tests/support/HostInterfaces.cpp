/*
 * Compares a requested interface identifier byte for byte with each offered one in list order and
 * hands back the first match's object; on a miss it sets the out pointer to null.
 */
#include "tests/support/HostInterfaces.h"

#include <cstring>

Steinberg::tresult HostInterfaces::query (const Steinberg::TUID asked, void** object, std::initializer_list<Entry> offered)
{
    for (const auto& entry : offered)
    {
        if (std::memcmp (asked, entry.iid, sizeof (Steinberg::TUID)) == 0)
        {
            *object = entry.object;
            return Steinberg::kResultOk;
        }
    }

    *object = nullptr;
    return Steinberg::kNoInterface;
}
