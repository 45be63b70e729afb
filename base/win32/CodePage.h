// The code pages of the 8-bit ("A") functions of Windows: the one this
// process uses, the one of the system, and conversions between code pages
// through UTF-16.
//
// A program whose manifest sets activeCodePage to UTF-8 runs, on Windows 10
// version 1903 and later, with UTF-8 as its active code page; every other
// program uses the ANSI code page of the system's locale (1252 on Western
// machines). Texts written by one and read by the other need converting.
#pragma once

#include <windows.h>

#include <string>

namespace sx::win {

constexpr UINT kUtf8CodePage = CP_UTF8;  // 65001

// The code page of this process's "A" functions.
inline UINT ActiveCodePage() { return ::GetACP(); }
// The ANSI code page of the system's locale: what programs without the
// UTF-8 manifest entry use, whatever this process uses.
UINT SystemAnsiCodePage();

// Converts text from one code page to another. Raises Exception when the
// text is not valid in from, or when a character has no exact form in to
// (no "best fit" look-alikes, no '?' in its place): a name changed that way
// would name another file.
std::string ConvertCodePage(const std::string& text, UINT from, UINT to);

}  // namespace sx::win
