#include "editor/TolvarAudioProcessorEditor.h"

#include "core/TolvarAudioProcessor.h"
#include "editor/BridgeScripts.h"
#include "editor/PageResourceProvider.h"
#include "editor/SettingsFile.h"
#include "editor/WebViewPlatformOptions.h"
#include "presets/PresetManager.h"

namespace
{
// The editor's background, and the web view's until the page paints.
constexpr juce::uint32 backgroundColour = WebViewPlatformOptions::backgroundColour;

// The wait before the web view is built.
constexpr int deferredInitDelayMs = 250;
// After the page loads, all values are pushed once at once and again after this delay.
constexpr int repushDelayMs = 500;
// About 30 ticks a second.
constexpr int feedIntervalMs = 33;
// Samples beyond this stay in the FIFO for later ticks.
constexpr int maxWaveformSamplesPerTick = 256;

// The largest editor: two 8K screens side by side (15360 wide) or stacked
// (8640 high). JUCE's X11 repaint sizes its image in an int of bytes, which
// overflows at 23171 x 23171; at a display scale of 2 this size is
// 30720 x 17280 pixels, 2,123,366,400 bytes, still below 2^31. The minimum
// stays JUCE's own, 0: smaller sizes harm nothing.
constexpr int maxEditorWidth = 15360;
constexpr int maxEditorHeight = 8640;

// Built once by feedEvents and reused, rather than making five Identifiers on every tick.
struct FeedEvents
{
    juce::Identifier waveform { "waveform" };
    juce::Identifier scMeter { "scMeter" };
    juce::Identifier scPeak { "scPeak" };
    juce::Identifier tgStep { "tgStep" };
    juce::Identifier limiterGR { "limiterGR" };
};

const FeedEvents& feedEvents()
{
    static const FeedEvents events;
    return events;
}
} // namespace

//==============================================================================
TolvarAudioProcessorEditor::TolvarAudioProcessorEditor (TolvarAudioProcessor& processorIn)
    : juce::AudioProcessorEditor (processorIn),
      audioProcessor (processorIn)
{
    juce::Logger::writeToLog ("--- Tolvar Editor Constructor Started ---");

    // The default name is used when the stored settings hold no theme key.
    currentTheme = SettingsFile::getSettingsFile()->getValue (SettingsFile::themeNameKey,
                                                              SettingsFile::defaultThemeName);
    juce::Logger::writeToLog ("Loaded theme from storage: " + currentTheme);

    setResizable (true, true);
    setResizeLimits (0, 0, maxEditorWidth, maxEditorHeight);
    setSize (1200, 820);

    presetManager = std::make_unique<PresetManager> (audioProcessor.apvts);

    // Value-initialised: no echo pending.
    pendingEchoes = std::make_unique<std::atomic<bool>[]> ((size_t) audioProcessor.getParameters().size());

    // Runs later on the message thread; the SafePointer becomes null if the editor is deleted
    // first, and the call is then skipped.
    juce::Timer::callAfterDelay (deferredInitDelayMs,
                                 [deferredInitTask = juce::Component::SafePointer<TolvarAudioProcessorEditor> (this)]
                                 {
                                     if (deferredInitTask != nullptr)
                                         deferredInitTask->deferredInit();
                                 });

    // The same set of IDs is walked again in the destructor to remove these listeners.
    forEachParameterId ([this] (const juce::String& id) { audioProcessor.apvts.addParameterListener (id, this); });

    startTimer (feedIntervalMs);

    juce::Logger::writeToLog ("--- Tolvar Editor Constructor Finished ---");
}

TolvarAudioProcessorEditor::~TolvarAudioProcessorEditor()
{
    juce::Logger::writeToLog ("--- Tolvar Editor Destroyed ---");

    // Stopped first, so that no tick touches the web view or the FIFO while the editor is being
    // torn down.
    stopTimer();
    forEachParameterId ([this] (const juce::String& id) { audioProcessor.apvts.removeParameterListener (id, this); });

    // The page and its callbacks go before anything they refer to.
    webComponent.reset();
}

template <typename Fn>
void TolvarAudioProcessorEditor::forEachParameterId (Fn&& fn) const
{
    // Parameters without an ID are skipped, both here and for the listeners.
    for (auto* parameter : audioProcessor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            fn (withId->paramID);
}

void TolvarAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void TolvarAudioProcessorEditor::resized()
{
    if (webComponent != nullptr)
        webComponent->setBounds (getLocalBounds());
}

//==============================================================================
void TolvarAudioProcessorEditor::deferredInit()
{
    // Only the first call builds the web view; later calls return here.
    if (webComponent != nullptr)
        return;

    juce::Logger::writeToLog ("Deferred Init: Configuring WebBrowserComponent...");

    auto juceInvokeFunction = [this] (const juce::Array<juce::var>& args,
                                      juce::WebBrowserComponent::NativeFunctionCompletion completion)
    {
        handleJuceInvoke (args, std::move (completion));
    };

    // currentTheme is read on each request, so a skin.css request made after a theme change gets
    // the new sheet.
    auto resourceProvider = [this] (const juce::String& path)
    {
        return PageResourceProvider::provideResource (path, currentTheme);
    };

    const auto options = WebViewPlatformOptions::apply (juce::WebBrowserComponent::Options())
                             .withNativeIntegrationEnabled()
                             .withUserScript (BridgeScripts::messageGuard())
                             .withNativeFunction ("juce_invoke", std::move (juceInvokeFunction))
                             .withResourceProvider (std::move (resourceProvider));

    juce::Logger::writeToLog ("Deferred Init: Instantiating TolvarWebComponent...");
    webComponent = std::make_unique<TolvarWebComponent> (options, audioProcessor, *this);

    juce::Logger::writeToLog ("Deferred Init: TolvarWebComponent created. Adding to editor.");
    addAndMakeVisible (*webComponent);
    webComponent->setBounds (getLocalBounds());

    // Every callback is registered before goToURL below, so the page cannot call a name that is
    // not yet in the table.
    auto savePresetCallback = [this] (const juce::var& payload) { runNativePresetCallback (BridgeCommand::Type::savePreset, payload); };
    auto loadPresetCallback = [this] (const juce::var& payload) { runNativePresetCallback (BridgeCommand::Type::loadPreset, payload); };
    auto deletePresetCallback = [this] (const juce::var& payload) { runNativePresetCallback (BridgeCommand::Type::deletePreset, payload); };
    auto requestPresetListCallback = [this] (const juce::var&) { runNativeListCallback(); };
    auto setThemeCallback = [this] (const juce::var& payload) { runNativeThemeCallback (payload); };

    webComponent->registerCallback ("savePreset", std::move (savePresetCallback));
    webComponent->registerCallback ("loadPreset", std::move (loadPresetCallback));
    webComponent->registerCallback ("deletePreset", std::move (deletePresetCallback));
    webComponent->registerCallback ("requestPresetList", std::move (requestPresetListCallback));
    webComponent->registerCallback ("setTheme", std::move (setThemeCallback));

    // The root has an empty file name, which PageResourceProvider serves as "index_html".
    webComponent->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
}

//==============================================================================
void TolvarAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // IDs that the state does not hold are ignored.
    auto* parameter = audioProcessor.apvts.getParameter (parameterID);

    if (parameter == nullptr)
        return;

    // messageThread is compared with the calling thread; only the message thread builds and posts
    // scripts here.
    if (juce::Thread::getCurrentThreadId() != messageThread)
    {
        // Host automation may arrive on the audio thread, which must neither
        // allocate nor lock: flag the parameter, and the next tick posts its echo.
        pendingEchoes[(size_t) parameter->getParameterIndex()].store (true);
        return;
    }

    const auto& range = parameter->getNormalisableRange();
    // newValue is in the parameter's own units. It is snapped to a legal value and then
    // normalised, so the page always receives a value from 0 to 1.
    postScript (BridgeScripts::parameterValue (parameterID, range.convertTo0to1 (range.snapToLegalValue (newValue))));
}

void TolvarAudioProcessorEditor::echoCurrentValue (juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // The clamped normalised value is turned into a snapped real value, and parameterChanged
    // normalises it again, so echoes and direct changes take the same path.
    const auto normalised = juce::jlimit (0.0f, 1.0f, parameter.getValue());
    parameterChanged (parameter.paramID, range.snapToLegalValue (range.convertFrom0to1 (normalised)));
}

void TolvarAudioProcessorEditor::postPendingEchoes()
{
    // exchange(false) clears the flag and reports whether it was set. A flag raised again
    // afterwards is caught on the next tick, and several changes within one tick give a single
    // echo of the current value.
    for (auto* parameter : audioProcessor.getParameters())
        if (pendingEchoes[(size_t) parameter->getParameterIndex()].exchange (false))
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                echoCurrentValue (*ranged);
}

void TolvarAudioProcessorEditor::pushAllParameterValues()
{
    forEachParameterId ([this] (const juce::String& id)
    {
        if (auto* parameter = audioProcessor.apvts.getParameter (id))
            echoCurrentValue (*parameter);
    });

    // The theme script is built only when it runs, so it carries any theme set after this call.
    postThemeScript();
    postScript (BridgeScripts::sampleRate (audioProcessor.getSampleRate()));
}

void TolvarAudioProcessorEditor::postScript (juce::String script)
{
    // The script always goes through the queue, even on the message thread, and is dropped if the
    // editor or its web view is gone by then.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<TolvarAudioProcessorEditor> (this),
                                      script = std::move (script)]
                                     {
                                         if (editor != nullptr && editor->webComponent != nullptr)
                                             editor->webComponent->evaluateJavascript (script);
                                     });
}

void TolvarAudioProcessorEditor::postThemeScript()
{
    // Built when it runs, so that it carries the theme in force by then.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<TolvarAudioProcessorEditor> (this)]
                                     {
                                         if (editor != nullptr && editor->webComponent != nullptr)
                                             editor->webComponent->evaluateJavascript (BridgeScripts::applyTheme (editor->currentTheme));
                                     });
}

void TolvarAudioProcessorEditor::timerCallback()
{
    postPendingEchoes();

    auto& fifo = audioProcessor.waveformFifo;
    // At most 256 samples are taken per tick, for example 256 of 1000 ready, and the rest wait for
    // the next ticks.
    const auto numSamples = juce::jmin (fifo.getNumReady(), maxWaveformSamplesPerTick);

    // Drained also while there is no web view, so the page never gets stale samples.
    juce::Array<juce::var> samples;

    if (numSamples > 0)
    {
        samples.ensureStorageAllocated (numSamples);
        // The read may cover two index blocks when the FIFO wraps; forEach visits each index in
        // order.
        fifo.read (numSamples).forEach ([&] (int index) { samples.add ((double) audioProcessor.waveformBuffer[index]); });
    }

    // The samples are read before this check, so the FIFO is drained even without a web view.
    if (webComponent == nullptr)
        return;

    const auto& events = feedEvents();

    if (! samples.isEmpty())
        webComponent->emitEventIfBrowserIsVisible (events.waveform, juce::var (std::move (samples)));

    // Meter values are sent on every tick, whether or not they changed.
    webComponent->emitEventIfBrowserIsVisible (events.scMeter, (double) audioProcessor.scMeterValue.load());
    webComponent->emitEventIfBrowserIsVisible (events.scPeak, (double) audioProcessor.scPeakValue.load());
    webComponent->emitEventIfBrowserIsVisible (events.tgStep, (double) audioProcessor.currentGateStep.load());
    webComponent->emitEventIfBrowserIsVisible (events.limiterGR, (double) audioProcessor.limiterGainReduction.load());
}

//==============================================================================
void TolvarAudioProcessorEditor::handleJuceInvoke (const juce::Array<juce::var>& args,
                                                   juce::WebBrowserComponent::NativeFunctionCompletion completion)
{
    juce::Logger::writeToLog ("Native: juce_invoke called");

    if (webComponent != nullptr && ! args.isEmpty())
    {
        const auto name = args[0].toString();
        juce::Logger::writeToLog ("Native: dispatching callback: " + name);

        // A missing payload becomes a void var, which the preset and theme callbacks reject
        // because it is not an array.
        const auto payload = args.size() >= 2 ? args[1] : juce::var();
        const auto& callbacks = webComponent->nativeCallbacks;

        // Names with no registered callback are ignored.
        if (const auto it = callbacks.find (name); it != callbacks.end())
            it->second (payload);
    }
    else
    {
        juce::Logger::writeToLog ("Native: ERROR - webComponent is null or args empty");
    }

    // The completion always receives a void result, even when nothing was dispatched, so the
    // page's call still finishes.
    if (completion != nullptr)
        completion (juce::var());
}

void TolvarAudioProcessorEditor::runNativePresetCallback (BridgeCommand::Type operation, const juce::var& payload)
{
    // The payload must be a non-empty array; its first element is the preset name.
    if (presetManager == nullptr || webComponent == nullptr || ! payload.isArray() || payload.size() == 0)
        return;

    postScript (BridgeCommand::performPresetOperation (*presetManager, operation, payload[0].toString()));
}

void TolvarAudioProcessorEditor::runNativeListCallback()
{
    if (presetManager == nullptr || webComponent == nullptr)
        return;

    postScript (BridgeScripts::presetList (presetManager->getPresetList()));
}

void TolvarAudioProcessorEditor::runNativeThemeCallback (const juce::var& payload)
{
    if (webComponent == nullptr || ! payload.isArray() || payload.size() == 0)
        return;

    const auto name = payload[0].toString();
    juce::Logger::writeToLog ("Native: setTheme '" + name + "'");

    // Only for this editor's life: the stored setting stays as it was.
    currentTheme = name;
    // Makes the page request skin.css again, and the resource provider builds it from the name
    // just stored in currentTheme.
    postScript (BridgeScripts::skinReload());
}

//==============================================================================
TolvarAudioProcessorEditor::TolvarWebComponent::TolvarWebComponent (const juce::WebBrowserComponent::Options& options,
                                                                    TolvarAudioProcessor& processorIn,
                                                                    TolvarAudioProcessorEditor& editorIn)
    : juce::WebBrowserComponent (options),
      processor (processorIn),
      editor (editorIn)
{
    juce::Logger::writeToLog ("TolvarWebComponent subclass constructor - base call finished.");
}

TolvarAudioProcessorEditor::TolvarWebComponent::~TolvarWebComponent() = default;

bool TolvarAudioProcessorEditor::TolvarWebComponent::pageAboutToLoad (const juce::String& newURL)
{
    if (newURL.startsWith ("tolvar://"))
    {
        handleCustomUrl (newURL);
        return false;
    }

    return true;
}

void TolvarAudioProcessorEditor::TolvarWebComponent::pageFinishedLoading (const juce::String& url)
{
    juce::Logger::writeToLog ("Web Page Finished Loading: " + url);

    // The delayed second push is skipped if this component is deleted within the delay.
    editor.pushAllParameterValues();

    juce::Timer::callAfterDelay (repushDelayMs,
                                 [repushAllValues = juce::Component::SafePointer<TolvarWebComponent> (this)]
                                 {
                                     if (repushAllValues != nullptr)
                                         repushAllValues->editor.pushAllParameterValues();
                                 });
}

void TolvarAudioProcessorEditor::TolvarWebComponent::registerCallback (const juce::String& name, NativeCallback callback)
{
    // Registering a name a second time replaces the earlier callback.
    nativeCallbacks[name] = std::move (callback);
}

void TolvarAudioProcessorEditor::TolvarWebComponent::handleCustomUrl (const juce::String& url)
{
    juce::Logger::writeToLog ("handleCustomUrl: " + url);

    // Replies go to this component; they do nothing once it is gone.
    const auto postReply = [component = juce::Component::SafePointer<TolvarWebComponent> (this)] (const juce::String& script)
    {
        // Each reply goes through the message queue, so it runs after the current command has
        // finished executing.
        juce::MessageManager::callAsync ([component, script]
                                         {
                                             if (component != nullptr)
                                                 component->evaluateJavascript (script);
                                         });
    };

    // currentTheme is passed by reference, so a theme command changes the editor's own theme,
    // which the resource provider and postThemeScript then read.
    BridgeCommand::parse (url).execute (processor.apvts, *editor.presetManager, editor.currentTheme, postReply);
}
