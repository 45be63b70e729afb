// UTF-8 checks and repairs, and Windows-1252 read as Unicode.
#include <gtest/gtest.h>

#include "base/TextEncoding.h"

using namespace sx;

TEST(Utf8, FirstIllFormedByteIsFound) {
    const size_t none = std::string::npos;
    struct Case {
        std::string text;
        size_t invalidAt;
    } cases[] = {
        {"", none},
        {"plain ASCII\r\n", none},
        {"\xD0\x9F\xD1\x80\xD0\xB8", none},           // Cyrillic, two bytes each
        {"\xE5\xBC\xA0\xE4\xB8\x89", none},           // Chinese, three bytes each
        {"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", none},  // U+1F600 and U+10FFFF
        {"\xED\x9F\xBF\xEE\x80\x80", none},           // U+D7FF and U+E000 around the surrogates
        {"caf\xE9", 3},                               // a Windows-1252 letter
        {"ab\x80", 2},                                // a continuation byte alone
        {"\xC0\xAF", 0},                              // overlong "/"
        {"\xC1\xBF", 0},                              // overlong
        {"\xE0\x9F\xBF", 0},                          // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", 0},                      // overlong four-byte form
        {"x\xED\xA0\x80", 1},                         // a surrogate code point
        {"\xF4\x90\x80\x80", 0},                      // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},                      // no such lead byte
        {"\xFF", 0},
        {"ok\xE4\xB8", 2},                            // cut at the end
        {"\xE4\xB8 \x89", 0},                         // cut by a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(FindInvalidUtf8(c.text), c.invalidAt);
        EXPECT_EQ(IsValidUtf8(c.text), c.invalidAt == none);
        // Repairing leaves well-formed text alone and makes any text well-formed.
        const std::string repaired = RepairUtf8(c.text);
        EXPECT_TRUE(IsValidUtf8(repaired));
        if (c.invalidAt == none) {
            EXPECT_EQ(repaired, c.text);
        } else {
            EXPECT_EQ(repaired.substr(0, c.invalidAt), c.text.substr(0, c.invalidAt));
            EXPECT_EQ(repaired.substr(c.invalidAt, 3), "\xEF\xBF\xBD");
        }
    }
}

TEST(Utf8, EveryCodePointRoundTripsThroughUtf8AndUtf16) {
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        std::string encoded;
        AppendUtf8(encoded, code);
        char32_t decoded = 0;
        ASSERT_EQ(DecodeUtf8(encoded, 0, decoded), encoded.size()) << std::hex << code;
        ASSERT_EQ(decoded, code);
        const std::u16string wide = Utf8ToUtf16(encoded);
        const char32_t fromWide = wide.size() == 1
                                      ? char32_t(wide[0])
                                      : 0x10000 + ((char32_t(wide[0]) - 0xD800) << 10) + (char32_t(wide[1]) - 0xDC00);
        ASSERT_EQ(fromWide, code) << std::hex << code;
    }
    EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
}

TEST(Utf8, PositionCountsLinesAndCharacters) {
    const std::string text = "first\n\xCE\xB1\xCE\xB2 x\xE9y\r\nthird";
    struct Case {
        size_t offset, line, column;
    } cases[] = {{0, 1, 1}, {5, 1, 6}, {6, 2, 1}, {10, 2, 3}, {12, 2, 5}, {13, 2, 6}, {16, 3, 1}, {999, 3, 6}};
    for (const Case& c : cases) {
        const TTextPosition at = PositionOf(text, c.offset);
        EXPECT_EQ(at.line, c.line) << c.offset;
        EXPECT_EQ(at.column, c.column) << c.offset;
    }
}

TEST(Cp1252, HighBytesBecomeTheirUnicodeLetters) {
    EXPECT_EQ(Cp1252ToUtf8("caf\xE9 \x80 \x9F \x81"), "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8 \xC2\x81");
    EXPECT_EQ(Cp1252ToUtf16("\x93x\x94"), u"\u201Cx\u201D");
    // Every byte gives well-formed UTF-8 of the same character as UTF-16.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_TRUE(IsValidUtf8(Cp1252ToUtf8(one))) << byte;
        EXPECT_EQ(Utf8ToUtf16(Cp1252ToUtf8(one)), Cp1252ToUtf16(one)) << byte;
    }
    EXPECT_EQ(WithoutUtf8Bom("\xEF\xBB\xBFtext"), "text");
    EXPECT_EQ(WithoutUtf8Bom("\xEF\xBBtext"), "\xEF\xBBtext");
}
