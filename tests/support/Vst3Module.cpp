#include "tests/support/Vst3Module.h"

#include <dlfcn.h>

Vst3Module::Vst3Module()
{
    handle = ::dlopen (TOLVAR_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;

    using FactoryFn = Steinberg::IPluginFactory* (PLUGIN_API*) ();
    entry = reinterpret_cast<bool (*) (void*)> (::dlsym (handle, "ModuleEntry"));
    exit = reinterpret_cast<bool (*)()> (::dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn> (::dlsym (handle, "GetPluginFactory"));

    if (entry != nullptr && exit != nullptr && getFactory != nullptr && entry (handle))
    {
        entered = true;
        factory = getFactory();
    }
}

Vst3Module::~Vst3Module()
{
    if (factory != nullptr)
        factory->release();
    if (entered)
        exit();
    if (handle != nullptr)
        ::dlclose (handle);
}
