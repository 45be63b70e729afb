// Text encodings of the 8-bit strings that setup programs carry: checking
// and repairing UTF-8, and reading Windows-1252 (the ANSI code page of
// Western Windows) as Unicode. Portable; the conversions that need the
// system's own code pages are in base/win32/CodePage.h.
//
// Well-formed UTF-8 is taken strictly: no overlong forms, no surrogate code
// points (U+D800..U+DFFF), nothing above U+10FFFF, no cut sequences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sx {

// Offset of the first byte that does not begin a well-formed UTF-8
// sequence, or std::string::npos when all of text is well-formed.
size_t FindInvalidUtf8(std::string_view text);
inline bool IsValidUtf8(std::string_view text) { return FindInvalidUtf8(text) == std::string::npos; }

// Where the byte at offset stands: its line (lines end at LF, counted
// from 1) and column (characters of the line before it, plus 1; a byte of
// no well-formed sequence counts as one character).
struct TTextPosition {
    size_t line = 1, column = 1;
};
TTextPosition PositionOf(std::string_view text, size_t offset);

// Decodes the sequence at text[at]: its code point and length in bytes
// (1 to 4). A byte that does not begin a well-formed sequence gives length 0
// and code point U+FFFD.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& codePoint);
// Appends the UTF-8 form of a code point (U+0000..U+10FFFF, no surrogates).
void AppendUtf8(std::string& out, char32_t codePoint);

// The text with every byte that is not part of a well-formed sequence
// replaced by U+FFFD, so that it can be shown or written as UTF-8.
std::string RepairUtf8(std::string_view text);
// UTF-8 (repaired as RepairUtf8 does) as UTF-16.
std::u16string Utf8ToUtf16(std::string_view text);

// Windows-1252 as Unicode. The five bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of
// the same number, as Windows converts them.
char16_t Cp1252ToUnicode(unsigned char byte);
std::string Cp1252ToUtf8(std::string_view text);
std::u16string Cp1252ToUtf16(std::string_view text);

// The leading byte order mark of UTF-8, and text without it.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
std::string_view WithoutUtf8Bom(std::string_view text);

}  // namespace sx
