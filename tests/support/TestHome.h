#pragma once

#include <juce_core/juce_core.h>

// A fresh temporary home for the test process: HOME and the XDG folders.
struct TestHome
{
    static void install();
    static juce::File get();

    // Empties the home again, for tests that need a machine without our folders.
    static void clear();
};
