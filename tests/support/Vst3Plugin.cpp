#include "tests/support/Vst3Plugin.h"

#include "tests/support/HostBlock.h"
#include "tests/support/HostStream.h"

using namespace Steinberg;

namespace
{
template <typename Interface>
void release (Interface*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}
} // namespace

Vst3Plugin::Vst3Plugin (Vst3Module& m)
    : module (m)
{
    component = module.create<Vst::IComponent> (0, Vst::IComponent_iid);
    if (component == nullptr || component->initialize (nullptr) != kResultOk)
        return;

    TUID controllerClass {};
    if (component->getControllerClassId (controllerClass) != kResultOk)
        return;

    controller = module.create<Vst::IEditController> (controllerClass, Vst::IEditController_iid);
    if (controller == nullptr || controller->initialize (nullptr) != kResultOk)
        return;

    processor = queryInterfaceOf<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    componentPoint = queryInterfaceOf<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    controllerPoint = queryInterfaceOf<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
    if (processor == nullptr || componentPoint == nullptr || controllerPoint == nullptr
        || componentPoint->connect (controllerPoint) != kResultOk
        || controllerPoint->connect (componentPoint) != kResultOk)
        return;

    if (component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk
        || component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk)
        return;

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
    processor->setProcessing (false);
    component->setActive (false);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxSamplesPerBlock, sampleRate };
    const auto result = processor->setupProcessing (setup);

    component->setActive (true);
    processor->setProcessing (true);
    return result;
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
    return Vst::kNoParamId;
}

Vst::ParamID Vst3Plugin::parameterId (const char* title) const
{
    return findParameter ([] (const Vst::ParameterInfo& info, const char* wanted)
                          {
                              size_t i = 0;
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
    auto forComponent = stream;
    const auto result = component->setState (&forComponent);

    auto forController = stream;
    controller->setComponentState (&forController);
    return result;
}

void Vst3Plugin::syncController()
{
    HostStream stream (state());
    controller->setComponentState (&stream);
}
