#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "editor/BridgeCommand.h"

class PresetManager;
class TolvarAudioProcessor;

// The plug-in's editor: a grey background that holds the web view showing the
// embedded page, and both directions of the bridge between page and native code.
class TolvarAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::AudioProcessorValueTreeState::Listener,
                                   public juce::Timer
{
public:
    explicit TolvarAudioProcessorEditor (TolvarAudioProcessor&);
    ~TolvarAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Any thread: echoes the value to the page as a normalised value.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Every 33 ms: up to 256 waveform samples, then the four meters.
    void timerCallback() override;

    // Every parameter's value, then the theme, then the sample rate.
    void pushAllParameterValues();

    // Creates and configures the web view; run once, 250 ms after construction.
    void deferredInit();

    // The native function "juce_invoke": element 0 of args names one of the
    // registered callbacks, element 1 is its payload. completion always gets void.
    void handleJuceInvoke (const juce::Array<juce::var>& args,
                           juce::WebBrowserComponent::NativeFunctionCompletion completion);

    class TolvarWebComponent : public juce::WebBrowserComponent
    {
    public:
        using NativeCallback = std::function<void (const juce::var& payload)>;

        TolvarWebComponent (const juce::WebBrowserComponent::Options& options,
                            TolvarAudioProcessor& processor,
                            TolvarAudioProcessorEditor& editor);
        ~TolvarWebComponent() override;

        // Cancels every "tolvar://" navigation and runs it as a command.
        bool pageAboutToLoad (const juce::String& newURL) override;
        void pageFinishedLoading (const juce::String& url) override;

        // Replaces any callback registered under the same name.
        void registerCallback (const juce::String& name, NativeCallback callback);

        void handleCustomUrl (const juce::String& url);

    private:
        friend class TolvarAudioProcessorEditor;

        TolvarAudioProcessor& processor;
        TolvarAudioProcessorEditor& editor;
        std::map<juce::String, NativeCallback> nativeCallbacks;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvarWebComponent)
    };

private:
    // Evaluates the script in the page later on the message thread, if the
    // editor and its web view still exist then.
    void postScript (juce::String script);
    void postThemeScript();
    void postPendingEchoes();

    // Echoes the parameter's current value, as a push or a deferred echo does.
    void echoCurrentValue (juce::RangedAudioParameter&);

    void runNativePresetCallback (BridgeCommand::Type operation, const juce::var& payload);
    void runNativeListCallback();
    void runNativeThemeCallback (const juce::var& payload);

    template <typename Fn>
    void forEachParameterId (Fn&& fn) const;

    TolvarAudioProcessor& audioProcessor;
    std::unique_ptr<TolvarWebComponent> webComponent;
    std::unique_ptr<PresetManager> presetManager;
    juce::String currentTheme { "Industrial" };

    // One flag per parameter, by index: changes made off the message thread
    // (host automation on the audio thread) wait here for the next tick.
    std::unique_ptr<std::atomic<bool>[]> pendingEchoes;

    // The thread the editor was made on, which the host uses as its message
    // thread. Asking JUCE instead would take a mutex on the audio thread.
    const juce::Thread::ThreadID messageThread = juce::Thread::getCurrentThreadId();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvarAudioProcessorEditor)
};
