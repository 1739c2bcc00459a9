#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/BoundedFile.h"
#include "tests/support/TestHome.h"

namespace
{
std::string contentOf (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace

// Files in /proc say they are empty whatever they hold, so only what is read
// tells whether they fit: one byte past the bound refuses them.
TEST (BoundedFile, TakesAFileWholeOnlyWhenWhatIsReadFitsTheBound)
{
    const auto regular = TestHome::get().getChildFile ("regular");
    ASSERT_TRUE (regular.replaceWithText ("0123456789"));
    const auto regularPath = regular.getFullPathName().toStdString();

    // The test program's name, cut to 15 bytes, and a newline.
    const auto comm = contentOf ("/proc/self/comm");
    ASSERT_GT (comm.size(), 1u);

    struct Case
    {
        const char* what;
        std::string path;
        size_t maxBytes;
        std::optional<std::string> content;
    };

    const Case cases[] = {
        { "regular file at the bound", regularPath, 10, "0123456789" },
        { "regular file a byte over", regularPath, 9, std::nullopt },
        { "/proc file at the bound", "/proc/self/comm", comm.size(), comm },
        { "/proc file a byte over", "/proc/self/comm", comm.size() - 1, std::nullopt },
        { "/proc file far over", "/proc/self/maps", 64, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto block = BoundedFile::read (juce::File (c.path), c.maxBytes);

        ASSERT_EQ (block.has_value(), c.content.has_value());
        if (block.has_value())
        {
            EXPECT_EQ (std::string (static_cast<const char*> (block->getData()), block->getSize()), *c.content);
        }
    }
}
