// Code pages of the "A" functions and conversions between them.
#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "base/win32/CodePage.h"

using namespace sx;
using namespace sx::win;

TEST(CodePage, ProcessWithoutTheUtf8EntryUsesTheSystemCodePage) {
    EXPECT_EQ(ActiveCodePage(), ::GetACP());
    EXPECT_NE(ActiveCodePage(), kUtf8CodePage);
    EXPECT_EQ(SystemAnsiCodePage(), ::GetACP());
}

TEST(CodePage, ConversionsAreExactOrRefused) {
    struct Case {
        std::string text;
        UINT from, to;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"Caf\xE9 \x80", 1252, kUtf8CodePage, "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"Caf\xC3\xA9 \xE2\x82\xAC", kUtf8CodePage, 1252, "Caf\xE9 \x80"},
        {"", kUtf8CodePage, 1252, ""},
        {"\xC3", kUtf8CodePage, kUtf8CodePage, "\xC3"},         // nothing to convert
        {"\xE5\xBC\xA0\xE4\xB8\x89", kUtf8CodePage, 1252, nullptr},  // Chinese has no 1252 form
        {"\xC4\x81", kUtf8CodePage, 1252, nullptr},             // no look-alike "a" for a with macron
        {"ab\xC3", kUtf8CodePage, 1252, nullptr},               // cut UTF-8
        {"\xCE\xA0\xCF\x81", kUtf8CodePage, 1253, "\xD0\xF1"},  // Greek into the Greek code page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " " + std::to_string(c.from) + "->" + std::to_string(c.to));
        if (c.expected) {
            EXPECT_EQ(ConvertCodePage(c.text, c.from, c.to), c.expected);
        } else {
            EXPECT_THROW(ConvertCodePage(c.text, c.from, c.to), Exception);
        }
    }
}
