#pragma once

#include "pluginterfaces/base/funknown.h"

// The object as the interface iid, with a reference the caller releases, or
// nullptr where it has none.
template <typename Interface>
Interface* queryInterfaceOf (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != Steinberg::kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}
