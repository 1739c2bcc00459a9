// A small VST3 host for the end-to-end tests: it loads the bundle named on its
// command line through JUCE's own VST3 hosting, shows the plug-in's editor at
// the top left of the screen, and answers commands read line by line from
// standard input, one line of answer on standard output each:
//
//   open                   "opened"      the editor, in a window of its own
//   close                  "closed"      the editor deleted, as a host closes it
//   value PARAMETER-ID     "value PARAMETER-ID N"  the hosted parameter's normalised value
//   play                   "playing"     a 220 Hz sine through the plug-in in real time,
//                                        512-sample blocks at 44.1 kHz, from a thread of its own
//   automate PARAMETER-ID  "automating PARAMETER-ID"  while playing, the parameter swept
//                                        up and down over 10 s, one change per block, as a host
//                                        plays back automation
//   quit                   "quitting"    closes everything and exits normally
//
// The tests end it also by SIGTERM and SIGKILL, as a logout or a crash does.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace
{
void answer (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

class Host
{
public:
    bool load (const juce::String& bundle)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle);

        if (types.size() != 1)
            return false;

        juce::String error;
        instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);

        if (instance == nullptr)
        {
            answer ("error " + error);
            return false;
        }

        instance->prepareToPlay (48000.0, 512);
        return true;
    }

    void handle (const juce::String& line)
    {
        const auto command = line.upToFirstOccurrenceOf (" ", false, false);
        const auto argument = line.fromFirstOccurrenceOf (" ", false, false).trim();

        if (command == "open")
        {
            open();
            answer ("opened");
        }
        else if (command == "close")
        {
            editor.reset();
            answer ("closed");
        }
        else if (command == "value")
        {
            if (auto* parameter = findParameter (argument))
                answer ("value " + argument + " " + juce::String (parameter->getValue(), 6));
            else
                answer ("error no parameter " + argument);
        }
        else if (command == "play")
        {
            play();
            answer ("playing");
        }
        else if (command == "automate")
        {
            if (auto* parameter = findParameter (argument))
            {
                automated.store (parameter);
                answer ("automating " + argument);
            }
            else
            {
                answer ("error no parameter " + argument);
            }
        }
        else if (command == "quit")
        {
            answer ("quitting");
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
        else
        {
            answer ("error unknown command " + command);
        }
    }

    void unload()
    {
        stopPlaying();
        editor.reset();

        if (instance != nullptr)
            instance->releaseResources();

        instance.reset();
    }

private:
    void open()
    {
        editor.reset();
        editor.reset (instance->createEditorIfNeeded());

        if (editor == nullptr)
            return;

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void play()
    {
        if (player.joinable())
            return;

        instance->releaseResources();
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
        playing.store (true);
        player = std::thread ([this] { playInRealTime(); });
    }

    void stopPlaying()
    {
        playing.store (false);

        if (player.joinable())
            player.join();
    }

    // Each block is processed when its samples would start to sound, so the
    // plug-in sees the rate of a real device.
    void playInRealTime()
    {
        const auto channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        const auto blockTime = std::chrono::duration<double> (blockSize / sampleRate);
        auto due = std::chrono::steady_clock::now();
        double phase = 0.0;
        int64_t block = 0;

        while (playing.load())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = (float) (0.5 * std::sin (phase));
                phase = std::fmod (phase + juce::MathConstants<double>::twoPi * 220.0 / sampleRate,
                                   juce::MathConstants<double>::twoPi);

                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, sample);
            }

            if (auto* parameter = automated.load())
            {
                const auto position = std::fmod ((double) block * blockSize / sampleRate, 10.0) / 5.0;
                parameter->setValue ((float) (position < 1.0 ? position : 2.0 - position));
            }

            instance->processBlock (buffer, midi);
            ++block;
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
            std::this_thread::sleep_until (due);
        }
    }

    // Hosts know the parameters by the numbers the plug-in derives from its IDs.
    juce::AudioProcessorParameter* findParameter (const juce::String& id) const
    {
        const auto hostId = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true));

        for (auto* parameter : instance->getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (hosted->getParameterID() == hostId)
                    return parameter;

        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;
    std::atomic<bool> playing { false };
    std::atomic<juce::AudioProcessorParameter*> automated { nullptr };
    std::thread player;
};

// Read and written on the message thread only.
Host* currentHost = nullptr;
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s BUNDLE\n", argv[0]);
        return 2;
    }

    // Without a window manager some of JUCE's window hints raise X errors,
    // which must not end the host.
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    ::signal (SIGPIPE, SIG_IGN);

    {
        juce::ScopedJuceInitialiser_GUI gui;
        Host host;

        if (! host.load (juce::String::fromUTF8 (argv[1])))
        {
            answer ("error cannot load " + juce::String::fromUTF8 (argv[1]));
            return 1;
        }

        currentHost = &host;
        answer ("loaded");

        // Detached: it may sit in a read when the host quits.
        std::thread ([]
        {
            for (std::string line; std::getline (std::cin, line);)
                juce::MessageManager::callAsync ([text = juce::String::fromUTF8 (line.c_str()).trim()]
                                                 {
                                                     if (currentHost != nullptr)
                                                         currentHost->handle (text);
                                                 });
        }).detach();

        juce::MessageManager::getInstance()->runDispatchLoop();
        currentHost = nullptr;
        host.unload();
    }

    return 0;
}
