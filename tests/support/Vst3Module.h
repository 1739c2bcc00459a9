#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "tests/support/Vst3Query.h"

// The built Tolvar.vst3 module as a host holds it: loaded, entered and its
// factory at hand, and left again in that order's reverse.
class Vst3Module
{
public:
    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (PLUGIN_API*) ();

   #ifdef TOLVAR_VST3_MODULE
    Vst3Module() : Vst3Module (TOLVAR_VST3_MODULE) {}
   #endif
    explicit Vst3Module (const char* path);

    // A module linked into the program, entered through the same functions.
    Vst3Module (EntryFn, ExitFn, FactoryFn);

    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    template <typename Interface>
    Interface* query (const Steinberg::TUID iid)
    {
        return queryInterfaceOf<Interface> (factory, iid);
    }

    // A new object of the factory's class at classIndex, as the interface iid, or nullptr.
    template <typename Interface>
    Interface* create (Steinberg::int32 classIndex, const Steinberg::TUID iid)
    {
        Steinberg::PClassInfo info;
        if (factory == nullptr || factory->getClassInfo (classIndex, &info) != Steinberg::kResultOk)
            return nullptr;
        return create<Interface> (info.cid, iid);
    }

    template <typename Interface>
    Interface* create (const Steinberg::TUID cid, const Steinberg::TUID iid)
    {
        void* object = nullptr;
        if (factory == nullptr || factory->createInstance (cid, iid, &object) != Steinberg::kResultOk)
            return nullptr;
        return static_cast<Interface*> (object);
    }

    void* handle = nullptr;
    EntryFn entry = nullptr;
    ExitFn exit = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;

private:
    void enter (EntryFn, ExitFn, FactoryFn);
};
