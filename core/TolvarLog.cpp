#include "core/TolvarLog.h"

#include "core/PlatformFolders.h"

#include <memory>
#include <mutex>
#include <vector>

namespace
{
// One per loaded module; its destruction at unload retires the logger.
class LogHolder
{
public:
    ~LogHolder()
    {
        juce::Logger::setCurrentLogger (nullptr);
    }

    void install (std::unique_ptr<juce::FileLogger> logger)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        juce::Logger::setCurrentLogger (logger.get());
        loggers.push_back (std::move (logger));
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<juce::FileLogger>> loggers;
};

LogHolder& getLogHolder()
{
    static LogHolder holder;
    return holder;
}
} // namespace

juce::File TolvarLog::getLogFile()
{
    return PlatformFolders::getRoamingAppDataFolder()
        .getChildFile ("Hollowbright")
        .getChildFile ("Tolvar")
        .getChildFile ("Tolvar_Log.txt");
}

void TolvarLog::restart()
{
    const auto file = getLogFile();
    if (! file.getParentDirectory().isDirectory())
        file.getParentDirectory().createDirectory();

    // A maximum initial size of 0 makes the logger delete the old file first.
    // Built before the holder exists, so JUCE's leak counter for loggers
    // outlives the holder at unload and sees them all deleted.
    auto logger = std::make_unique<juce::FileLogger> (file, "Tolvar Log Started", 0);
    getLogHolder().install (std::move (logger));
}
