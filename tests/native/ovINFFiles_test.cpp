// The setup INF's line forms: registry lines, binary and DWORD data, link values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "install/ovINFFiles.h"

using namespace sx;

namespace {

struct RegistryCase {
    const char* line;
    const char* key;
    const char* name;
    const char* value;
    uint32_t flags;
};

constexpr uint32_t kHex = kRegFlagHex;
constexpr uint32_t kDword = kRegFlagDword;

const RegistryCase kWellFormed[] = {
    // Markers, each removing exactly five characters.
    {"-(dk)Software\\Obsolete=", "Software\\Obsolete", "", "", kRegFlagDeleteKey},
    {"-(dv)Software\\A:Count=", "Software\\A", "Count", "", kRegFlagDeleteValue},
    {"-(uk)Software\\New\\Sub:V=1", "Software\\New\\Sub", "V", "1", kRegFlagRecordKeys},
    {"-(uv)Software\\A:V=x", "Software\\A", "V", "x", kRegFlagRecordValue},
    // A marker combines with a type prefix; only one marker is taken.
    {"-(uv)Software\\A:N=DWORD:7", "Software\\A", "N", "7", kRegFlagRecordValue | kDword},
    {"-(dk)-(uk)K=", "-(uk)K", "", "", kRegFlagDeleteKey},
    // Markers are matched exactly and only at the very start.
    {"-(DK)K=v", "-(DK)K", "", "v", 0},
    {" -(dk)K=v", "-(dk)K", "", "v", 0},
    // Type prefixes in any case; the value is trimmed after the prefix.
    {"Software\\A:Count=DWORD:42", "Software\\A", "Count", "42", kDword},
    {"Software\\A:Count=dword:$2A", "Software\\A", "Count", "$2A", kDword},
    {"Software\\A:Count=DWord: 42 ", "Software\\A", "Count", "42", kDword},
    {"Software\\A:Blob=HEX:01,02,ff", "Software\\A", "Blob", "01,02,ff", kHex},
    {"Software\\A:Blob=hex:", "Software\\A", "Blob", "", kHex},
    {"Software\\A:Blob=Hex:  01 02  ", "Software\\A", "Blob", "01 02", kHex},
    // The prefix must stand right after "="; otherwise it is string text.
    {"Software\\A:S= DWORD:42", "Software\\A", "S", "DWORD:42", 0},
    {"Software\\A:S=HEX", "Software\\A", "S", "HEX", 0},
    {"Software\\A:S=DWORD", "Software\\A", "S", "DWORD", 0},
    // Without a colon: the default value of the key.
    {"Software\\A=Text", "Software\\A", "", "Text", 0},
    {"Software\\A=", "Software\\A", "", "", 0},
    // The first colon separates key and name, a later one stays in the value.
    {"Software\\A:Path=C:\\x", "Software\\A", "Path", "C:\\x", 0},
    {"Software\\A:Url=http://host:80/", "Software\\A", "Url", "http://host:80/", 0},
    {"Software\\A:=unnamed", "Software\\A", "", "unnamed", 0},
    // The first "=" after the name ends it; later ones belong to the value.
    {"Software\\A:N=a=b", "Software\\A", "N", "a=b", 0},
    {"K=a=b", "K", "", "a=b", 0},
    // Blanks around key, name and value are trimmed, inner ones kept.
    {"  Software\\My App \t:  Install Dir  =  C:\\My App  ", "Software\\My App", "Install Dir", "C:\\My App", 0},
    {"-(uk)  K  :  N  =  v  ", "K", "N", "v", kRegFlagRecordKeys},
    {"=v", "", "", "v", 0},
    {" =", "", "", "", 0},
};

TEST(RegistryLine, WellFormedLinesGiveTheirParts) {
    for (const RegistryCase& c : kWellFormed) {
        SCOPED_TRACE(c.line);
        TRegistryLine parsed;
        ASSERT_TRUE(ParseRegistryLine(c.line, parsed));
        EXPECT_EQ(parsed.key, c.key);
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.value, c.value);
        EXPECT_EQ(parsed.flags, c.flags);
    }
}

TEST(RegistryLine, MalformedLinesAreRefused) {
    const char* const malformed[] = {
        "",
        "Software\\A",                 // no "="
        "-(dk)Software\\Obsolete",     // no "=" after a marker
        "-(dk)",                       // the marker alone
        "Software\\A=C:\\x",           // the value's colon splits; no "=" follows it
        "Software\\A:Name",             // a colon but no "="
        "Software\\A:Name:More",       // colons but no "="
        "=C:",                          // empty key, colon in the value
        "   ",
    };
    for (const char* line : malformed) {
        SCOPED_TRACE(line);
        TRegistryLine parsed;
        EXPECT_FALSE(ParseRegistryLine(line, parsed));
    }
}

TEST(RegistryLine, BinaryValueLargerThanTheBufferIsMalformed) {
    auto items = [](size_t count, const std::string& separator) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += (i ? separator : "") + "ab";
        return text;
    };
    TRegistryLine parsed;
    ASSERT_TRUE(ParseRegistryLine("K:B=HEX:" + items(kMaxBinaryValueSize, ","), parsed));
    EXPECT_EQ(parsed.flags, kHex);
    EXPECT_FALSE(ParseRegistryLine("K:B=HEX:" + items(kMaxBinaryValueSize + 1, ","), parsed));
    EXPECT_FALSE(ParseRegistryLine("K:B=HEX:" + items(kMaxBinaryValueSize + 1, " , "), parsed));
    // The same text as a string value has no such limit.
    EXPECT_TRUE(ParseRegistryLine("K:B=" + items(kMaxBinaryValueSize + 1, ","), parsed));
}

TEST(HexItems, SplitAtCommasAndBlanksKeepingLowBits) {
    struct Case {
        const char* value;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"01,02,ff", {0x01, 0x02, 0xFF}},
        {"01 02 FF", {0x01, 0x02, 0xFF}},
        {"01, 02 ,,  0A", {0x01, 0x02, 0x0A}},
        {",1,", {0x01}},
        {"1ff,0100,FFFFFFFF", {0xFF, 0x00, 0xFF}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        uint8_t buffer[8] = {};
        size_t size = ParseHexItems(c.value, buffer, sizeof buffer);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), c.bytes);
    }
}

TEST(HexItems, BadItemsAndOverflowRaise) {
    uint8_t buffer[4] = {};
    for (const char* bad : {"0g", "01;02", "$01", "0x01", "100000000", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseHexItems(bad, buffer, sizeof buffer), Exception);
    }
    // More items than the buffer holds: an error, and nothing beyond it is written.
    uint8_t guarded[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_THROW(ParseHexItems("1,2,3,4,5", guarded + 1, 4), Exception);
    EXPECT_EQ(guarded[0], 0xEE);
    EXPECT_EQ(guarded[5], 0xEE);
}

TEST(DwordValue, DecimalAndDollarHex) {
    struct Case {
        const char* value;
        uint32_t expected;
    };
    const Case cases[] = {
        {"42", 42},           {"$2A", 42},         {"$2a", 42},
        {"0", 0},             {"-1", 0xFFFFFFFFu}, {"+7", 7},
        {"2147483647", 0x7FFFFFFFu}, {"-2147483648", 0x80000000u},
        {"$FFFFFFFF", 0xFFFFFFFFu},  {"$00000001", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParseDwordValue(c.value), c.expected);
    }
    for (const char* bad : {"", "-", "$", "2A", "0x2A", "4 2", "2147483648", "-2147483649",
                            "4294967295", "$100000000", "$-1", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseDwordValue(bad), Exception);
    }
}

TEST(LinkValue, TargetIconAndArguments) {
    struct Case {
        const char* value;
        const char* target;
        const char* icon;
        const char* arguments;
    };
    const Case cases[] = {
        {"<ProgramFilesDir>\\App\\tool.exe;<ProgramFilesDir>\\App\\tool.ico<<-q>>",
         "<ProgramFilesDir>\\App\\tool.exe", "<ProgramFilesDir>\\App\\tool.ico", "-q"},
        {"C:\\a.exe", "C:\\a.exe", "", ""},
        {"<<-x -y>>C:\\a.exe", "C:\\a.exe", "", "-x -y"},
        {"C:\\a.exe<<>>", "C:\\a.exe", "", ""},
        // A ";" inside the arguments does not separate the icon.
        {"C:\\a.exe<<a;b>>;C:\\i.ico", "C:\\a.exe", "C:\\i.ico", "a;b"},
        // Only the first "<<...>>" is taken; a later one stays in the value.
        {"C:\\a.exe<<1>><<2>>", "C:\\a.exe<<2>>", "", "1"},
        // The first ";" separates; later ones belong to the icon.
        {"C:\\a.exe;C:\\i;j.ico", "C:\\a.exe", "C:\\i;j.ico", ""},
        {";", "", "", ""},
        {"", "", "", ""},
        // ">>" before "<<" is not the closing mark.
        {"a>>b<<c>>", "a>>b", "", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TLinkValue parsed;
        ASSERT_TRUE(ParseLinkValue(c.value, parsed));
        EXPECT_EQ(parsed.target, c.target);
        EXPECT_EQ(parsed.iconFile, c.icon);
        EXPECT_EQ(parsed.arguments, c.arguments);
    }
    for (const char* bad : {"C:\\a.exe<<-q", "<<", "a>><<b", "C:\\a.exe<<-q>"}) {
        SCOPED_TRACE(bad);
        TLinkValue parsed;
        EXPECT_FALSE(ParseLinkValue(bad, parsed));
    }
}

TEST(LinkValue, LinkFileNameGetsLnkOnlyWithoutExtension) {
    EXPECT_EQ(LinkFileName("Tool"), "Tool.lnk");
    EXPECT_EQ(LinkFileName("Group\\Tool"), "Group\\Tool.lnk");
    EXPECT_EQ(LinkFileName("Group.v2\\Tool"), "Group.v2\\Tool.lnk");
    EXPECT_EQ(LinkFileName("Tool.pif"), "Tool.pif");
    EXPECT_EQ(LinkFileName("Group\\Read me.txt"), "Group\\Read me.txt");
}

}  // namespace
