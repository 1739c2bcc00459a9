#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// A VST3 host inside the program, over JUCE's VST3 wrapper compiled in with
// the plug-in's shared code: the factory's component and its controller,
// connected, set up and processing, as a host holds them. Every call comes from
// the calling thread, which the wrapper takes as the host's message thread
// through the run loop the host hands it.
class ComponentHost
{
public:
    // How the host's stream hands the bytes to IComponent::setState.
    struct StreamShape
    {
        bool sizeable = true;   // offers ISizeableStream, as most hosts' streams do
        int piece = 0;          // at most this many bytes per read; 0: all that is asked
    };

    // Loads the plug-in on first use and is never destroyed: libFuzzer may
    // leave through exit() from any input. The test home must be installed
    // first, as the processor writes into it.
    static ComponentHost& get();

    // IComponent::setState over a stream of the bytes, by default a sizeable
    // one that answers each read whole; true when it answers kResultTrue.
    bool setState (const void* data, std::size_t size, StreamShape shape);
    bool setState (const void* data, std::size_t size);
    bool setState (const juce::MemoryBlock& state);

    // IComponent::getState, as the host stores it.
    juce::MemoryBlock getState();

    // Through the controller, as a host's generic editor sets a parameter
    // while the transport is stopped. The bypass is the parameter the
    // controller flags as such.
    int getNumParameters();
    void setParameter (int index, double normalisedValue);
    void setBypass (bool shouldBeBypassed);

    // One block through IAudioProcessor::process, every bus given a sine.
    void processBlock (int numSamples);

    // What the host's run loop does between calls: every ready descriptor
    // the wrapper registered is handed back to it.
    void dispatchMessages();

private:
    ComponentHost();
    ~ComponentHost();

    struct Loaded;
    std::unique_ptr<Loaded> loaded;
};
