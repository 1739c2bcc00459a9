// Every test process gets its own home and XDG folders, so no test ever reads
// or writes the real user's files, and each starts from empty folders.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestHome.h"

int main (int argc, char** argv)
{
    TestHome::install();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
