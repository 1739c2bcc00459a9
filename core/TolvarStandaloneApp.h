#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

// The standalone program: JUCE's own standalone application, with the same
// window, settings file, start and quit, except that the settings file is
// looked at before JUCE's wrapper reads it (see StandaloneSettings).
class TolvarStandaloneApp final : public juce::JUCEApplication
{
public:
    TolvarStandaloneApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String&) override;

    void initialise (const juce::String&) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<juce::StandaloneFilterWindow> createWindow();
    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder();

    // Destroyed in the reverse order: the holder, the window, then the
    // settings, which the other two write into as they go.
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};
