#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include "tests/support/Vst3Module.h"

#include <string>
#include <map>

class HostBlock;
class HostStream;

// Tolvar as a host holds it, through the SDK's interfaces alone: component and
// controller created, initialised and connected to each other, the main buses
// (or every bus) on, set up for 48 kHz and blocks of up to 512 samples, active
// and processing. A host context, if given, goes to the factory first and to
// both halves as they initialise.
class Vst3Plugin
{
public:
    enum class Buses
    {
        main,
        every
    };

    explicit Vst3Plugin (Vst3Module&, Steinberg::FUnknown* hostContext = nullptr, Buses = Buses::main);
    ~Vst3Plugin();

    Vst3Plugin (const Vst3Plugin&) = delete;
    Vst3Plugin& operator= (const Vst3Plugin&) = delete;

    bool isReady() const { return ready; }

    // Processing off and inactive, set up anew, then active and processing
    // again, as a host changes its rate or block size: setupProcessing's answer,
    // or setActive's when the set-up was taken.
    Steinberg::tresult restart (double sampleRate, Steinberg::int32 maxSamplesPerBlock);
    Steinberg::tresult process (HostBlock&);

    // The parameter of that title as the controller lists it; kNoParamId if none.
    Steinberg::Vst::ParamID parameterId (const char* title) const;
    // The wrapper's own Bypass, found by its flag.
    Steinberg::Vst::ParamID bypassId() const;
    // Every parameter's normalised value on the controller, by identifier.
    std::map<Steinberg::Vst::ParamID, double> values() const;

    std::string state() const;
    // Component first, then the controller, as hosts restore a state: the component's answer.
    Steinberg::tresult loadState (const std::string& bytes, Steinberg::int32 maxPiece = 0x7fffffff, bool sizeable = true);
    // ... each from a copy of this stream.
    Steinberg::tresult loadState (const HostStream&);
    // The controller's values taken from the component again, as after a restore.
    void syncController();

    // Processing off, inactive, disconnected, terminated and released, as the
    // destructor does it; once. A host may do it with the editor still open.
    void terminate();

    Vst3Module& module;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

private:
    Steinberg::Vst::ParamID findParameter (bool (*matches) (const Steinberg::Vst::ParameterInfo&, const char*), const char* title) const;

    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    bool ready = false;
};
