// Reads the built Tolvar.vst3 the way a host scans it: dlopen the module, call
// its entry points and walk the factory through the SDK's own interfaces.
#include <gtest/gtest.h>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/iplugincompatibility.h"

#include "tests/support/HostStream.h"
#include "tests/support/TestHome.h"
#include "tests/support/Vst3Module.h"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <string>

namespace
{
using namespace Steinberg;

using Bytes = std::array<unsigned char, 16>;

// On Linux the SDK is built without COM compatibility: each of the four 32-bit
// words of an identifier is stored most significant byte first, so the
// manufacturer and plug-in codes read in order in bytes 8 to 15. (Windows
// stores l1 and the halves of l2 little-endian instead.)
Bytes identifier (uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
    // Starts from sixteen zero bytes and gives word w the slots 4w to 4w+3, top byte first. For
    // example, w = 1 and b = 2 lands at index 6 with a shift of 8, so l2 = 0x12345678 puts 0x56
    // there.
    Bytes bytes {};
    const uint32 words[] = { l1, l2, l3, l4 };
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            bytes[(size_t) (w * 4 + b)] = (unsigned char) (words[w] >> (24 - 8 * b));
    return bytes;
}

// Packs exactly four characters into one word, with the first character in the top byte.
// identifier() then writes them back out in reading order, so "ABCD" becomes 0x41424344 and then
// the bytes 41 42 43 44. The array size 5 accepts only a four-letter literal plus its terminator,
// so any other length fails to compile.
constexpr uint32 code (const char (&text)[5])
{
    return ((uint32) (unsigned char) text[0] << 24) | ((uint32) (unsigned char) text[1] << 16)
           | ((uint32) (unsigned char) text[2] << 8) | (uint32) (unsigned char) text[3];
}

// Copies the SDK's raw 16-byte identifier into a std::array. This lets gtest compare it with ==
// and print both sides when a check fails.
Bytes bytesOf (const TUID tuid)
{
    Bytes bytes {};
    std::memcpy (bytes.data(), tuid, 16);
    return bytes;
}

// Gives two uppercase hex digits and a space per byte, so 16 bytes make 48 characters with a
// trailing space. For example, {0xAB, 0x01, …} begins "AB 01 ". It is used only to make failure
// messages readable.
std::string hex (const Bytes& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (auto b : bytes)
        text += { digits[b >> 4], digits[b & 15], ' ' };
    return text;
}

// Treats the SDK's 16-bit characters as char16_t and copies up to the first zero. This lets
// results compare against u"" literals, but the buffer must be zero-terminated.
std::u16string utf16 (const char16* text)
{
    return std::u16string (reinterpret_cast<const char16_t*> (text));
}

// One row per factory class. l2 is the only identifier word that differs between classes; the
// other three are shared.
struct ExpectedClass
{
    const char* category;
    const char* subCategories;
    uint32 l2;
};

// Row i is checked against factory class index i, so the order here is the order the factory must
// list its classes in.
const ExpectedClass expectedClasses[] = {
    { "Audio Module Class", "Fx", 0x9182FAEB },
    { "Component Controller Class", "Fx", 0x1234ABCD },
    { "Plugin Compatibility Class", "", 0xC0DEF00D },
};

} // namespace

// Each check covers one step of a host's scan: the library opened (dlerror says why not), the
// factory symbol resolves by name, both module entry and exit functions were found, the entry
// function was called, and a factory came back.
TEST (Vst3Factory, ModuleExportsTheEntryPoints)
{
    Vst3Module module;
    // ASSERT stops here because the checks below pass the handle to dlsym.
    ASSERT_NE (module.handle, nullptr) << ::dlerror();
    EXPECT_NE (::dlsym (module.handle, "GetPluginFactory"), nullptr);
    EXPECT_NE (module.entry, nullptr);
    EXPECT_NE (module.exit, nullptr);
    EXPECT_TRUE (module.entered);
    EXPECT_NE (module.factory, nullptr);
}

// The url and email must be empty strings. flags must equal kUnicode exactly, so no other flag bit
// may be set.
TEST (Vst3Factory, FactoryNamesTheMakerWithoutAddresses)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info;
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Hollowbright");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
}

// Reads every class through the plain, second and third factory interfaces. All three must agree
// on identifier, cardinality, category and name.
TEST (Vst3Factory, ListsTheThreeClassesInOrder)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);
    ASSERT_EQ (module.factory->countClasses(), 3);

    auto* factory2 = module.query<IPluginFactory2> (IPluginFactory2_iid);
    auto* factory3 = module.query<IPluginFactory3> (IPluginFactory3_iid);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int32 i = 0; i < 3; ++i)
    {
        const auto& expected = expectedClasses[i];
        SCOPED_TRACE (expected.category);
        // Words 1, 3 and 4 are shared by all classes; word 2 comes from the table row.
        const auto cid = identifier (0xABCDEF01, expected.l2, code ("Hlbr"), code ("Tlv2"));

        PClassInfo info;
        ASSERT_EQ (module.factory->getClassInfo (i, &info), kResultOk);
        EXPECT_EQ (bytesOf (info.cid), cid) << hex (bytesOf (info.cid));
        // The newer structs below compare against the literal 0x7FFFFFFF, which is the value of
        // kManyInstances.
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "Tolvar");

        PClassInfo2 info2;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_EQ (bytesOf (info2.cid), cid);
        EXPECT_EQ (info2.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "Tolvar");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, expected.subCategories);
        EXPECT_STREQ (info2.vendor, "Hollowbright");
        EXPECT_STREQ (info2.version, "1.0.0");
        EXPECT_STREQ (info2.sdkVersion, "VST 3.7.12");

        PClassInfoW infoW;
        // In the Unicode struct, name, vendor, version and sdkVersion are 16-bit strings checked
        // through utf16(). category and subCategories stay 8-bit and use EXPECT_STREQ.
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);
        EXPECT_EQ (bytesOf (infoW.cid), cid);
        EXPECT_EQ (infoW.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_EQ (utf16 (infoW.name), u"Tolvar");
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, expected.subCategories);
        EXPECT_EQ (utf16 (infoW.vendor), u"Hollowbright");
        EXPECT_EQ (utf16 (infoW.version), u"1.0.0");
        EXPECT_EQ (utf16 (infoW.sdkVersion), u"VST 3.7.12");
    }

    // Releases the two interfaces taken from query, in reverse order.
    factory3->release();
    factory2->release();
}

// Spells the expected bytes out by hand rather than through identifier(). A byte-order mistake
// shared by that helper and the module would not hide here.
TEST (Vst3Factory, IdentifierBytesOfTheAudioModuleClass)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);

    const Bytes audioModule { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'H', 'l', 'b', 'r', 'T', 'l', 'v', '2' };
    // All three infos are fetched first; a failed fetch stops the test before any byte is
    // compared.
    PClassInfo info[3];
    for (int32 i = 0; i < 3; ++i)
        ASSERT_EQ (module.factory->getClassInfo (i, &info[i]), kResultOk);

    EXPECT_EQ (bytesOf (info[0].cid), audioModule) << hex (bytesOf (info[0].cid));

    // The other two differ only in the second word.
    for (int i = 1; i < 3; ++i)
        for (size_t b = 0; b < 16; ++b)
            if (b < 4 || b >= 8)
                EXPECT_EQ (bytesOf (info[i].cid)[b], audioModule[b]) << "class " << i << " byte " << b;
}

// The home is cleared before the module loads. The log file read at the end therefore holds only
// what this test's load and query wrote.
TEST (Vst3Factory, CompatibilityQueryRestartsTheLogAndNamesNoOlderClasses)
{
    TestHome::clear();
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);

    PClassInfo info;
    ASSERT_EQ (module.factory->getClassInfo (2, &info), kResultOk);

    void* object = nullptr;
    // Instantiates class 2 asking directly for IPluginCompatibility. createInstance writes the
    // interface pointer into object.
    ASSERT_EQ (module.factory->createInstance (info.cid, IPluginCompatibility_iid, &object), kResultOk);
    auto* compatibility = static_cast<IPluginCompatibility*> (object);

    HostStream stream;
    // The object writes its JSON into the stream. An empty array means it names no older classes.
    EXPECT_EQ (compatibility->getCompatibilityJSON (&stream), kResultOk);
    compatibility->release();
    EXPECT_EQ (stream.bytes, "[]");

    juce::StringArray lines;
    // Splitting on "\n" alone leaves each line's "\r" in place, which is why the expected lines
    // end in "\r".
    lines.addTokens (TestHome::get().getChildFile (".config/Hollowbright/Tolvar/Tolvar_Log.txt").loadFileAsString(),
                     "\n", {});
    EXPECT_EQ (lines.size(), 7) << lines.joinIntoString ("|"); // six lines and the empty rest after the last CR LF
    // Only the third and sixth lines and the empty tail are checked; the other lines may hold
    // anything.
    EXPECT_EQ (lines[2], "Tolvar Log Started\r");
    EXPECT_EQ (lines[5], "--- Tolvar Processor Initialized ---\r");
    EXPECT_EQ (lines[6], "");
}
