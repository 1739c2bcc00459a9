/*
 * Loads the module with dlopen, looks up its three entry points and calls ModuleEntry with the
 * library handle; only after a successful entry is the factory fetched. The destructor undoes
 * these steps in reverse: factory released, ModuleExit called, library closed.
 */
#include "tests/support/Vst3Module.h"

#include <dlfcn.h>

Vst3Module::Vst3Module (const char* path)
{
    handle = ::dlopen (path, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr)
        enter (reinterpret_cast<EntryFn> (::dlsym (handle, "ModuleEntry")),
               reinterpret_cast<ExitFn> (::dlsym (handle, "ModuleExit")),
               reinterpret_cast<FactoryFn> (::dlsym (handle, "GetPluginFactory")));
}

Vst3Module::Vst3Module (EntryFn entryIn, ExitFn exitIn, FactoryFn getFactory)
{
    enter (entryIn, exitIn, getFactory);
}

void Vst3Module::enter (EntryFn entryIn, ExitFn exitIn, FactoryFn getFactory)
{
    entry = entryIn;
    exit = exitIn;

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
