// The component's state as hosts hand it back (IComponent::setState), against
// the built module: JUCE's wrapper reads its own private section from the
// block's end before the product sees the rest.
#include <gtest/gtest.h>

#include "tests/support/HostStream.h"
#include "tests/support/TreeBytes.h"
#include "tests/support/Vst3Plugin.h"
#include "tests/support/Vst3Row.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace Steinberg;
using Values = std::map<Vst::ParamID, double>;

// Checks add up by +, whose operands run in no set order: whatever acts on
// the plug-in comes first, in statements of its own.
constexpr auto unless = &Vst3Row::unless;

// What a user changes before saving: gain to 1.5 and a few of every kind,
// each on its parameter's grid so that it reads back as set.
const std::pair<const char*, double> changes[] = {
    { "Gain", 0.75 },  { "Drive", 0.5 },         { "Dry/Wet Mix", 0.25 },
    { "Routing", 1.0 }, { "Filter A Mode", 1.0 / 3.0 }, { "Delay Active", 1.0 },
};

std::string differences (const Values& expected, const Values& actual)
{
    std::string text;
    for (const auto& [id, value] : expected)
    {
        const auto found = actual.find (id);
        const auto got = found != actual.end() ? found->second : std::nan ("");
        text += unless (std::abs (got - value) < 1.0e-6,
                        "parameter " + std::to_string (id) + " is " + std::to_string (got) + ", not " + std::to_string (value));
    }
    return text;
}

void setBypass (Vst3Plugin& plugin, bool on)
{
    plugin.controller->setParamNormalized (plugin.bypassId(), on ? 1.0 : 0.0);
}

struct Saved
{
    std::string state;
    Values values;
    std::string problems; // changes that could not be made, which would leave nothing to load
};

// A state the product saved itself: another instance, with the changes made.
Saved saved (Vst3Plugin& plugin, bool bypassed)
{
    Vst3Plugin saver (plugin.module);
    std::string problems;
    for (const auto& change : changes)
        problems += unless (saver.controller->setParamNormalized (saver.parameterId (change.first), change.second) == kResultOk,
                            std::string ("no parameter ") + change.first);
    setBypass (saver, bypassed);
    return { saver.state(), saver.values(), problems };
}

// The product's own part of a saved state: what precedes JUCE's tail.
std::string productPart (const std::string& state, bool bypassed)
{
    const auto tail = TreeBytes::withPrivateSection ({}, TreeBytes::bypassSection (bypassed)).size();
    return state.substr (0, state.size() - std::min (tail, state.size()));
}

// Bypass on, then the bytes: every value, Bypass's too, as it was. A block
// that loads must be taken; damaged ones may be taken or refused.
std::string keepsItsValues (Vst3Plugin& plugin, const HostStream& stream, bool loads = false)
{
    setBypass (plugin, true);
    const auto before = plugin.values();
    const auto result = plugin.loadState (stream);
    return unless (result == kResultOk || (! loads && result == kResultFalse), "setState answered " + std::to_string (result))
           + differences (before, plugin.values());
}

std::string keepsItsValues (Vst3Plugin& plugin, const std::string& bytes, bool loads = false)
{
    return keepsItsValues (plugin, HostStream (bytes), loads);
}

// Bypass as given, then a saved product state with this private section after it:
// the product's values load and Bypass ends as expected.
std::string loadsTheProductPart (Vst3Plugin& plugin, const std::string& section, bool bypassedBefore, bool bypassedAfter)
{
    auto expected = saved (plugin, false);
    setBypass (plugin, bypassedBefore);
    plugin.loadState (TreeBytes::withPrivateSection (productPart (expected.state, false), section));
    expected.values[plugin.bypassId()] = bypassedAfter ? 1.0 : 0.0;
    return expected.problems + differences (expected.values, plugin.values());
}

// ... Bypass staying as it was: the section is damaged, or says so itself.
std::string loadsTheProductPart (Vst3Plugin& plugin, const std::string& section, bool bypassed = true)
{
    return loadsTheProductPart (plugin, section, bypassed, bypassed);
}

// Bypass off, then the section after a saved product state: it is JUCE's own and
// turns Bypass on, or it is damaged and leaves it off.
Vst3Row bypassOnFrom (const std::string& name, const std::string& section, bool taken)
{
    return { name, [section, taken] (Vst3Plugin& plugin) { return loadsTheProductPart (plugin, section, false, taken); } };
}

// A tree with one child a level, six bytes each: a reader that recurses per level runs out of stack.
// With Bypass on at its root, if asked.
std::string nested (int depth, bool withBypass = false)
{
    TreeBytes tree;
    tree.text ("JUCEPrivateData");
    if (withBypass)
        tree.count (1).text ("Bypass").boolean (true);
    else
        tree.count (0);
    tree.count (1);
    for (int level = 1; level < depth; ++level)
        tree.text ("ab").count (0).count (1);
    return tree.text ("ab").count (0).count (0).bytes;
}

// Bypass on, then a property of this marker whose eight bytes are read as they
// are by JUCE: a walk that skipped fewer would read the rest as the child count,
// 4 bytes of 0x7fffff children, which the bytes left cannot hold.
std::string eightBytesBefore (TreeBytes::Marker marker)
{
    return TreeBytes().text ("JUCEPrivateData").count (2).text ("Bypass").boolean (true)
               .text ("x").var (9, marker).int64 (0x7fffff0400000000).count (0).bytes;
}

// A Bypass array of this many items, each a var of no size, with as many bytes
// after the count as there are items, the section's end in place of its child
// count: JUCE reads that as none, and the array as on.
std::string arrayClaiming (int items, int bytesAfterCount)
{
    return TreeBytes().text ("JUCEPrivateData").count (1).text ("Bypass").var (1, TreeBytes::arrayMarker).count (items)
               .raw (std::string ((size_t) bytesAfterCount, '\0')).bytes;
}

// A tree with this many bool properties, each of its own name: JUCE's reader
// looks every name up among those before it and in its pool of names, so its
// time grows with the square of the count (minutes for a million).
std::string manyProperties (int count)
{
    TreeBytes tree;
    tree.text ("JUCEPrivateData").count (count);
    for (int i = 0; i < count; ++i)
        tree.text ("p" + std::to_string (i)).boolean (true);
    return tree.count (0).bytes;
}

// A Bypass value that is an array of one array, and so on.
std::string nestedValue (int depth)
{
    TreeBytes tree;
    tree.text ("JUCEPrivateData").count (1).text ("Bypass");
    for (int level = 0; level < depth; ++level)
        tree.var (3, TreeBytes::arrayMarker).count (1);
    return tree.boolean (false).count (0).bytes;
}

// Some bytes and a size field, then the identifier: 53 bytes in all for 30.
std::string blockClaiming (const std::string& first, std::int64_t size)
{
    return TreeBytes().raw (first).int64 (size).raw ("JUCEPrivateData").bytes;
}

// A size that, taken from a block too small for a section, would start it
// 2^62 bytes before the block, with 100 bytes to read there.
constexpr std::int64_t sizeFarBeforeTheBlock = (std::int64_t (1) << 62) + 100;

Vst3Row readInPieces (Steinberg::int32 piece, bool sizeable)
{
    return { "saved state read " + std::to_string (piece) + " bytes at a time, " + (sizeable ? "sized" : "unsized"),
             [piece, sizeable] (Vst3Plugin& plugin)
             {
                 const auto expected = saved (plugin, false);
                 const auto result = plugin.loadState (expected.state, piece, sizeable);
                 return expected.problems + unless (result == kResultOk, "setState answered " + std::to_string (result))
                        + differences (expected.values, plugin.values());
             } };
}
} // namespace

TEST (Vst3ComponentState, PrivateSectionsAsHostsHandThemBack)
{
    const std::string junk (30, 'x');
    // The product's header claiming a text of 2 GiB, for a reader handed too large a size.
    const auto productHeader = std::string ("VC2!\xff\xff\xff\x7f", 8) + std::string (22, '<');

    const std::vector<Vst3Row> rows = {
        { "53 bytes claiming a 2 GiB private section",
          [junk] (Vst3Plugin& plugin) { return keepsItsValues (plugin, blockClaiming (junk, 0x7fffffff)); } },
        { "private section nested 200000 deep",
          [] (Vst3Plugin& plugin) { return loadsTheProductPart (plugin, nested (200000)); } },
        // The section would start 4 bytes into the product's state, leaving no room for its
        // leading zero: not a section, so the product gets its state whole.
        { "private size claiming all but 4 bytes of an intact state",
          [] (Vst3Plugin& plugin)
          {
              auto expected = saved (plugin, false);
              const auto product = productPart (expected.state, false);
              setBypass (plugin, true);
              plugin.loadState (TreeBytes().raw (product).int64 ((std::int64_t) product.size() - 4).raw ("JUCEPrivateData").bytes);
              expected.values[plugin.bypassId()] = 1.0;
              return expected.problems + differences (expected.values, plugin.values());
          } },
        // Too small for a section by one byte, and as small as a size and the identifier.
        { "30 bytes ending in the identifier, its size far before the block",
          [] (Vst3Plugin& plugin) { return keepsItsValues (plugin, blockClaiming (std::string (7, 'x'), sizeFarBeforeTheBlock)); } },
        { "23 bytes ending in the identifier, its size far before the block",
          [] (Vst3Plugin& plugin) { return keepsItsValues (plugin, blockClaiming ({}, sizeFarBeforeTheBlock)); } },
        // The smallest block a section fits in with its tree: nothing of the product's.
        { "private section alone, Bypass on",
          [] (Vst3Plugin& plugin)
          {
              setBypass (plugin, false);
              auto expected = plugin.values();
              const auto result = plugin.loadState (TreeBytes::withPrivateSection ({}, TreeBytes::bypassSection (true)));
              expected[plugin.bypassId()] = 1.0;
              return unless (result == kResultOk, "setState answered " + std::to_string (result)) + differences (expected, plugin.values());
          } },
        { "private size one past the block",
          [junk] (Vst3Plugin& plugin) { return keepsItsValues (plugin, blockClaiming (junk, 31)); } },
        { "private size wrapping to a positive int",
          [productHeader] (Vst3Plugin& plugin) { return keepsItsValues (plugin, blockClaiming (productHeader, -(std::int64_t (1) << 30))); } },
        { "private tree claiming 2^31-1 properties",
          [] (Vst3Plugin& plugin)
          {
              const auto section = TreeBytes().text ("JUCEPrivateData").count (0x7fffffff).raw (std::string (32, '\0')).bytes;
              return keepsItsValues (plugin, TreeBytes::withPrivateSection ({}, section));
          } },
        { "private array claiming 2^31-1 items",
          [] (Vst3Plugin& plugin)
          {
              const auto section = TreeBytes().text ("JUCEPrivateData").count (1).text ("Bypass").var (6, TreeBytes::arrayMarker).count (0x7fffffff).count (0).bytes;
              return keepsItsValues (plugin, TreeBytes::withPrivateSection ({}, section));
          } },
        // Within the section's size bound: only the bound on nesting keeps these from being read.
        { "private section nested 500 deep",
          [] (Vst3Plugin& plugin) { return loadsTheProductPart (plugin, nested (500)); } },
        { "private value nested 500 arrays deep",
          // JUCE would read the array as true.
          [] (Vst3Plugin& plugin) { return loadsTheProductPart (plugin, nestedValue (500), false); } },
        // At the nesting bound and one level past it.
        bypassOnFrom ("private section nested 8 deep, Bypass on at its root", nested (8, true), true),
        bypassOnFrom ("private section nested 9 deep, Bypass on at its root", nested (9, true), false),
        bypassOnFrom ("private value nested 7 arrays deep", nestedValue (7), true),
        bypassOnFrom ("private value nested 8 arrays deep", nestedValue (8), false),
        // A count as large as the bytes left, and one larger.
        bypassOnFrom ("private array of 3 items with 3 bytes left", arrayClaiming (3, 3), true),
        bypassOnFrom ("private array claiming 4 items with 3 bytes left", arrayClaiming (4, 3), false),
        // Eight bytes each, as JUCE reads them.
        bypassOnFrom ("private int64 before the child count", eightBytesBefore (TreeBytes::int64Marker), true),
        bypassOnFrom ("private double before the child count", eightBytesBefore (TreeBytes::doubleMarker), true),
        // ... and a walk that skipped 4 would read no children where JUCE reads 2^31-1.
        { "private int64 before 2^31-1 children",
          [] (Vst3Plugin& plugin)
          {
              const auto section = TreeBytes().text ("JUCEPrivateData").count (2).text ("Bypass").boolean (false)
                                       .text ("x").var (9, TreeBytes::int64Marker).int64 (0).count (0x7fffffff).bytes;
              return loadsTheProductPart (plugin, section);
          } },
        { "private tree of no type, after an intact state",
          [] (Vst3Plugin& plugin) { return loadsTheProductPart (plugin, TreeBytes().text ("").count (1).text ("Bypass").boolean (false).count (0).bytes); } },
        { "private tree claiming 0x55555540 children",
          [] (Vst3Plugin& plugin)
          {
              const auto section = TreeBytes().text ("JUCEPrivateData").count (0).count (0x55555540).bytes;
              return keepsItsValues (plugin, TreeBytes::withPrivateSection ({}, section));
          } },
        { "private binary claiming 2 GiB",
          [] (Vst3Plugin& plugin)
          {
              const auto section = TreeBytes().text ("JUCEPrivateData").count (1).text ("Bypass").var (0x7fffffff, TreeBytes::binaryMarker).raw ("abcd").count (0).bytes;
              return keepsItsValues (plugin, TreeBytes::withPrivateSection ({}, section));
          } },
        readInPieces (1, true),
        readInPieces (1000, true),
        readInPieces (4096, true),
        readInPieces (1, false),
        readInPieces (1000, false),
        readInPieces (4096, false),
        { "saved with Bypass on",
          [] (Vst3Plugin& plugin)
          {
              const auto expected = saved (plugin, true);
              const auto rebuilt = TreeBytes::withPrivateSection (productPart (expected.state, true), TreeBytes::bypassSection (true));
              const auto result = plugin.loadState (expected.state);
              return expected.problems + unless (expected.state == rebuilt, "JUCE's tail is not as TreeBytes writes it")
                     + unless (result == kResultOk, "setState answered " + std::to_string (result))
                     + differences (expected.values, plugin.values());
          } },
        { "private tree claiming more properties than it holds, after an intact state",
          [] (Vst3Plugin& plugin)
          {
              return loadsTheProductPart (plugin, TreeBytes().text ("JUCEPrivateData").count (3).text ("Bypass").boolean (false).count (0).bytes);
          } },
        { "a private section of many distinct properties, after an intact state",
          [] (Vst3Plugin& plugin) { return loadsTheProductPart (plugin, manyProperties (1000000)); } },
        { "a sized stream that says it read more than it was asked",
          [] (Vst3Plugin& plugin)
          {
              const auto expected = saved (plugin, true);
              HostStream stream (expected.state);
              stream.claimedRead = [] (int32 asked) { return asked + 100; };
              const auto result = plugin.loadState (stream);
              return expected.problems + unless (result == kResultOk, "setState answered " + std::to_string (result))
                     + differences (expected.values, plugin.values());
          } },
        // Each piece clamped to what is left of the block, not to the block.
        { "a sized stream in pieces of 100 that says its last piece is 50 bytes longer",
          [] (Vst3Plugin& plugin)
          {
              const auto expected = saved (plugin, true);
              HostStream stream (expected.state, 100);
              stream.claimedRead = [] (int32 asked) { return asked > 100 ? 100 : asked + 50; };
              const auto result = plugin.loadState (stream);
              return expected.problems + unless (expected.state.size() % 100 != 0, "the last piece is whole")
                     + unless (result == kResultOk, "setState answered " + std::to_string (result))
                     + differences (expected.values, plugin.values());
          } },
        { "a stream that answers a negative count",
          [] (Vst3Plugin& plugin)
          {
              const auto other = saved (plugin, false);
              HostStream stream (other.state);
              stream.claimedRead = [] (int32) { return -5; };
              const auto problems = keepsItsValues (plugin, stream);
              return other.problems + problems;
          } },
        { "empty private section alone",
          [] (Vst3Plugin& plugin)
          {
              return keepsItsValues (plugin, TreeBytes().int64 (0).raw ("JUCEPrivateData").bytes, true);
          } },
    };

    Vst3Row::runAll (rows);
}
