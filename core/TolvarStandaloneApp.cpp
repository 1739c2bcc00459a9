/*
 * Runs the standalone app on JUCE's StandaloneFilterWindow and StandalonePluginHolder, with
 * settings stored in the file StandaloneSettings describes. initialise passes that file to
 * StandaloneSettings::setAsideIfUnsafe before any holder reads it. It then opens a window, or
 * keeps a bare holder when there is no display, so exactly one of mainWindow and pluginHolder is
 * set. Quitting saves the plug-in state through whichever exists, then waits for open dialogs to
 * close. shutdown frees holder and window before saving settings.
 */
#include "core/TolvarStandaloneApp.h"

#include "core/StandaloneSettings.h"

TolvarStandaloneApp::TolvarStandaloneApp()
{
    // Set here because initialise and createPluginHolder both rely on these storage parameters.
    appProperties.setStorageParameters (StandaloneSettings::getOptions());
}

const juce::String TolvarStandaloneApp::getApplicationName() { return juce::CharPointer_UTF8 (JucePlugin_Name); }
const juce::String TolvarStandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }
bool TolvarStandaloneApp::moreThanOneInstanceAllowed() { return true; }
void TolvarStandaloneApp::anotherInstanceStarted (const juce::String&) {}

std::unique_ptr<juce::StandaloneFilterWindow> TolvarStandaloneApp::createWindow()
{
    // jassertfalse stops only debug builds; release builds go on without a window.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        // No display to show a window on: the holder plays without one.
        jassertfalse;
        return nullptr;
    }

    // The window gets its own holder, reached later as mainWindow->pluginHolder.
    return std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                           juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                           createPluginHolder());
}

std::unique_ptr<juce::StandalonePluginHolder> TolvarStandaloneApp::createPluginHolder()
{
    // MIDI devices open by themselves only on Android and iOS, and even there the opt-out flag can
    // turn this off.
    constexpr auto autoOpenMidiDevices =
   #if (JUCE_ANDROID || JUCE_IOS) && ! JUCE_DONT_AUTO_OPEN_MIDI_DEVICES_ON_MOBILE
        true;
   #else
        false;
   #endif

   #ifdef JucePlugin_PreferredChannelConfigurations
    constexpr juce::StandalonePluginHolder::PluginInOuts channels[] { JucePlugin_PreferredChannelConfigurations };
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> channelConfig (channels, juce::numElementsInArray (channels));
   #else
    // With no preferred configurations, an empty array leaves the channel layout to the holder.
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> channelConfig;
   #endif

    // Passing false means the holder does not take ownership of the user settings, so
    // appProperties keeps and outlives them.
    return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(),
                                                           false,
                                                           juce::String(),
                                                           nullptr,
                                                           channelConfig,
                                                           autoOpenMidiDevices);
}

void TolvarStandaloneApp::initialise (const juce::String&)
{
    // JUCE's wrapper reads the file, unguarded, as the first holder is made.
    StandaloneSettings::setAsideIfUnsafe (appProperties.getStorageParameters().getDefaultFile());

    mainWindow = createWindow();

    if (mainWindow != nullptr)
    {
       #if JUCE_STANDALONE_FILTER_WINDOW_USE_KIOSK_MODE
        juce::Desktop::getInstance().setKioskModeComponent (mainWindow.get(), false);
       #endif

        mainWindow->setVisible (true);
    }
    else
    {
        pluginHolder = createPluginHolder();
    }
}

void TolvarStandaloneApp::shutdown()
{
    // saveIfNeeded comes last, so anything the holder and window store while being destroyed is
    // still written out.
    pluginHolder = nullptr;
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void TolvarStandaloneApp::systemRequestedQuit()
{
    // initialise sets only one of the two, so each is checked for null before its state is saved.
    if (pluginHolder != nullptr)
        pluginHolder->savePluginState();

    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    // A dialog still open is closed first; the quit is asked for again once it has gone.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // The lambda captures nothing and looks up the app instance when it runs. If the app has
        // already gone, the retry does nothing.
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

// Defines the function JUCE calls to create the application object, as a plain instance of this
// class.
JUCE_CREATE_APPLICATION_DEFINE (TolvarStandaloneApp)
