/*
 * Validates, repairs and converts byte strings with DecodeUtf8 as the only UTF-8 decoder: it
 * either reads one strict sequence or reports length 0. FindInvalidUtf8, PositionOf and
 * ForEachCodePoint all walk the text by the lengths it returns. ForEachCodePoint puts U+FFFD in
 * place of each rejected byte, and RepairUtf8 and Utf8ToUtf16 differ only in the appender they
 * give it.
 */
#include "base/TextEncoding.h"

#include <algorithm>

namespace sx {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The bytes 0x80..0x9F of Windows-1252; the rest of the page is Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// From U+10000 a code point splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
// top ten bits give 0xD83D and low ten bits 0xDE00.
void AppendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out += static_cast<char16_t>(codePoint);
    } else {
        codePoint -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    }
}

// Calls use with every code point of text, U+FFFD for each byte that
// begins no well-formed sequence. (A well-formed sequence is the one UTF-8
// form of its code point, so encoding the code points again gives it back.)
template <typename Use>
void ForEachCodePoint(std::string_view text, Use use) {
    char32_t codePoint;
    for (size_t at = 0; at < text.size();) {
        const size_t length = DecodeUtf8(text, at, codePoint);
        use(codePoint);
        // A rejected byte moves on by one, so a sequence E2 82 cut off at the end yields two
        // replacements, one per byte.
        at += length == 0 ? 1 : length;
    }
}

}  // namespace

size_t DecodeUtf8(std::string_view text, size_t at, char32_t& codePoint) {
    codePoint = kReplacement;
    if (at >= text.size()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length;
    char32_t value;
    // The smallest code point each length may carry, and the allowed range
    // of the second byte (which rules out overlong forms, surrogates and
    // values above U+10FFFF at the earliest byte).
    unsigned char low = 0x80, high = 0xBF;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and up would pass U+10FFFF.
    // These leads and bare continuation bytes fall to the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // E0 needs a second byte of at least A0, so three bytes start at U+0800. ED stops at 9F,
        // keeping out U+D800..U+DFFF. Likewise F0 from 90 starts at U+10000 and F4 up to 8F ends
        // at U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut by the end of text is rejected whole; at is below size here, so the
    // subtraction cannot wrap.
    if (text.size() - at < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) return 0;
        // Each byte adds six bits: E2 82 AC gives 2, then 2<<6|2 = 130, then 130<<6|0x2C = 0x20AC.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    codePoint = value;
    return length;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

size_t FindInvalidUtf8(std::string_view text) {
    char32_t codePoint;
    for (size_t at = 0; at < text.size();) {
        const size_t length = DecodeUtf8(text, at, codePoint);
        if (length == 0) return at;
        at += length;
    }
    return std::string::npos;
}

TTextPosition PositionOf(std::string_view text, size_t offset) {
    TTextPosition position;
    char32_t codePoint;
    // An offset past the end gives the position after the last character. Only LF ends a line; CR
    // counts as a column.
    offset = std::min(offset, text.size());
    for (size_t at = 0; at < offset;) {
        if (text[at] == '\n') {
            ++position.line;
            position.column = 1;
            ++at;
            continue;
        }
        ++position.column;
        // In "aéb" the b at offset 3 is column 3, since the two bytes of é add one column.
        at += std::max<size_t>(1, DecodeUtf8(text, at, codePoint));
    }
    return position;
}

std::string RepairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t codePoint) { AppendUtf8(out, codePoint); });
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each byte gives at most one UTF-16 unit (four bytes give two), so this reserve is never
    // outgrown.
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t codePoint) { AppendUtf16(out, codePoint); });
    return out;
}

char16_t Cp1252ToUnicode(unsigned char byte) {
    // Bytes 0x80..0x9F index the table at byte - 0x80; every other byte is the code point of the
    // same number.
    return (byte >= 0x80 && byte < 0xA0) ? kCp1252High[byte - 0x80] : char16_t(byte);
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) AppendUtf8(out, Cp1252ToUnicode(c));
    return out;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) out += Cp1252ToUnicode(c);
    return out;
}

std::string_view WithoutUtf8Bom(std::string_view text) {
    // substr copes with text shorter than the mark, and only one leading mark is removed.
    return text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? text.substr(kUtf8Bom.size()) : text;
}

}  // namespace sx
