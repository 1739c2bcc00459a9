/*
 * Brings up the plug-in as a VST3 host does: from the module's factory it creates the audio effect
 * component and its controller, initialises both, connects their connection points, activates
 * audio buses and starts processing at 48 kHz with blocks of 512. Any failed step leaves ready
 * false with whatever pointers were obtained, which terminate, called by the destructor, shuts
 * down and releases in reverse order. The other methods process blocks, find parameters by title
 * or bypass flag, and move state between component and controller through HostStream.
 */
#include "tests/support/Vst3Plugin.h"

#include "tests/support/HostBlock.h"
#include "tests/support/HostStream.h"

#include <cstring>

using namespace Steinberg;

namespace
{
template <typename Interface>
void release (Interface*& object)
{
    // Clears the pointer too, so calling terminate a second time releases nothing again.
    if (object != nullptr)
        object->release();
    object = nullptr;
}
} // namespace

Vst3Plugin::Vst3Plugin (Vst3Module& m, FUnknown* hostContext, Buses buses)
    : module (m)
{
    if (module.factory == nullptr)
        return;

    // Without the host's run loop the wrapper would serve JUCE's messages on a thread of its own.
    if (hostContext != nullptr)
    {
        auto* factory3 = module.query<IPluginFactory3> (IPluginFactory3_iid);
        // A factory without IPluginFactory3, or one that refuses the context, stops construction
        // with ready false.
        const auto taken = factory3 != nullptr && factory3->setHostContext (hostContext) == kResultOk;
        release (factory3);
        if (! taken)
            return;
    }

    // Stops at the first class whose category is kVstAudioEffectClass.
    for (int32 i = 0; i < module.factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        if (module.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            component = module.create<Vst::IComponent> (info.cid, Vst::IComponent_iid);
    }

    if (component == nullptr || component->initialize (hostContext) != kResultOk)
        return;

    TUID controllerClass {};
    if (component->getControllerClassId (controllerClass) != kResultOk)
        return;

    controller = module.create<Vst::IEditController> (controllerClass, Vst::IEditController_iid);
    if (controller == nullptr || controller->initialize (hostContext) != kResultOk)
        return;

    processor = queryInterfaceOf<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    componentPoint = queryInterfaceOf<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    controllerPoint = queryInterfaceOf<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
    if (processor == nullptr || componentPoint == nullptr || controllerPoint == nullptr
        || componentPoint->connect (controllerPoint) != kResultOk
        || controllerPoint->connect (componentPoint) != kResultOk)
        return;

    // With Buses::every each audio bus the component reports is activated; otherwise only bus 0 in
    // each direction.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        const auto count = buses == Buses::every ? component->getBusCount (Vst::kAudio, direction) : 1;
        for (int32 b = 0; b < count; ++b)
            if (component->activateBus (Vst::kAudio, direction, b, true) != kResultOk)
                return;
    }

    // Ready also requires a parameter flagged kIsBypass.
    ready = restart (48000.0, 512) == kResultOk && bypassId() != Vst::kNoParamId;
}

Vst3Plugin::~Vst3Plugin()
{
    terminate();
}

void Vst3Plugin::terminate()
{
    ready = false;

    if (processor != nullptr)
        processor->setProcessing (false);
    if (component != nullptr)
        component->setActive (false);

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        // Both directions are disconnected before the interfaces are released and the objects
        // terminated.
        controllerPoint->disconnect (componentPoint);
        componentPoint->disconnect (controllerPoint);
    }

    release (controllerPoint);
    release (componentPoint);
    release (processor);

    if (controller != nullptr)
        controller->terminate();
    if (component != nullptr)
        component->terminate();

    release (controller);
    release (component);
}

tresult Vst3Plugin::restart (double sampleRate, int32 maxSamplesPerBlock)
{
    // Processing and activation are turned off first, as setupProcessing is applied to an inactive
    // component, then both are turned back on.
    processor->setProcessing (false);
    component->setActive (false);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxSamplesPerBlock, sampleRate };
    const auto result = processor->setupProcessing (setup);

    const auto activated = component->setActive (true);
    processor->setProcessing (true);
    // A setup failure is reported ahead of an activation failure.
    return result != kResultOk ? result : activated;
}

tresult Vst3Plugin::process (HostBlock& block)
{
    return processor->process (block.data);
}

Vst::ParamID Vst3Plugin::findParameter (bool (*matches) (const Vst::ParameterInfo&, const char*), const char* title) const
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk && matches (info, title))
            return info.id;
    }
    // The first match in parameter order wins; kNoParamId when none matches.
    return Vst::kNoParamId;
}

Vst::ParamID Vst3Plugin::parameterId (const char* title) const
{
    return findParameter ([] (const Vst::ParameterInfo& info, const char* wanted)
                          {
                              size_t i = 0;
                              // Compares each ASCII character widened to a TChar, then requires
                              // the title to end there too, so "Gain" does not match "Gain 2".
                              for (; wanted[i] != 0; ++i)
                                  if (info.title[i] != (Vst::TChar) wanted[i])
                                      return false;
                              return info.title[i] == 0;
                          },
                          title);
}

Vst::ParamID Vst3Plugin::bypassId() const
{
    return findParameter ([] (const Vst::ParameterInfo& info, const char*)
                          { return (info.flags & Vst::ParameterInfo::kIsBypass) != 0; },
                          nullptr);
}

std::map<Vst::ParamID, double> Vst3Plugin::values() const
{
    std::map<Vst::ParamID, double> result;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk)
            result[info.id] = controller->getParamNormalized (info.id);
    }
    return result;
}

std::string Vst3Plugin::state() const
{
    HostStream stream;
    // A failed getState yields an empty string.
    if (component->getState (&stream) != kResultOk)
        return {};
    return stream.bytes;
}

tresult Vst3Plugin::loadState (const std::string& bytes, int32 maxPiece, bool sizeable)
{
    return loadState (HostStream (bytes, maxPiece, sizeable));
}

tresult Vst3Plugin::loadState (const HostStream& stream)
{
    // Component and controller each read their own copy, so the controller starts where the given
    // stream started, not where the component's reads ended.
    auto forComponent = stream;
    const auto result = component->setState (&forComponent);

    auto forController = stream;
    controller->setComponentState (&forController);
    return result;
}

void Vst3Plugin::syncController()
{
    // Hands the component's current saved state to the controller so its parameter values follow
    // the component's.
    HostStream stream (state());
    controller->setComponentState (&stream);
}
