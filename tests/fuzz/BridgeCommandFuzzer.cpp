// The page's URL commands, one per line, run as the editor runs them: parsed,
// then executed on a real processor and preset store (no web view).
#include "tests/fuzz/FuzzEnvironment.h"

#include "editor/BridgeCommand.h"

#include <algorithm>

namespace
{
// The web view hands over URLs as text: bytes that are not UTF-8 arrive
// percent-escaped, so that is how they are passed on here.
juce::String toUrl (const std::uint8_t* begin, const std::uint8_t* end)
{
    const auto size = (std::size_t) (end - begin);
    juce::String url;

    if (FuzzEnvironment::isWellFormedUtf8 (begin, size))
    {
        url = juce::String::fromUTF8 (reinterpret_cast<const char*> (begin), (int) size);
    }
    else
    {
        juce::MemoryOutputStream escaped;
        for (auto* p = begin; p != end; ++p)
        {
            if (*p < 0x80)
                escaped.writeByte ((char) *p);
            else
                escaped << "%" << juce::String::toHexString ((int) *p).toUpperCase();
        }
        url = escaped.toString();
    }

    return url.startsWith ("tolvar://") ? url : "tolvar://" + url;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& env = FuzzEnvironment::get();
    env.restoreDefaults();
    env.emptyFolder (env.presetFolder);

    juce::String theme ("Industrial");
    juce::StringArray replies;
    const auto postReply = [&replies] (const juce::String& script) { replies.add (script); };

    const auto* end = data + size;
    for (auto* line = data; line < end;)
    {
        const auto* lineEnd = std::find (line, end, '\n');
        BridgeCommand::parse (toUrl (line, lineEnd)).execute (env.processor.apvts, env.presets, theme, postReply);
        line = lineEnd + 1;
    }

    env.emptyFolder (env.presetFolder);
    return 0;
}
