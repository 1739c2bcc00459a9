#pragma once

#include <juce_core/juce_core.h>

// The product's one diagnostic log, "Tolvar_Log.txt", shared by every instance
// in the module. Writers use juce::Logger::writeToLog.
struct TolvarLog
{
    static juce::File getLogFile();

    // Deletes the file, begins it anew with its banner and installs a new
    // logger. Loggers it replaces stay alive until the module unloads, since
    // another thread may still be writing a line through one of them.
    static void restart();
};
