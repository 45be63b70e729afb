/*
 * Wraps the Win32 locale and conversion calls. SystemAnsiCodePage asks the system locale and falls
 * back to GetACP. ConvertCodePage goes through UTF-16 from one code page to the other, and each
 * API call sizes its buffer before a second call fills it.
 */
#include "base/win32/CodePage.h"

#include <vector>

#include "base/Exceptions.h"

namespace sx::win {

UINT SystemAnsiCodePage() {
    DWORD codePage = 0;
    // With LOCALE_RETURN_NUMBER the answer is a DWORD written into the buffer, whose size is
    // counted in WCHARs, hence two.
    if (!::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                          reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)) ||
        codePage == 0)
        return ::GetACP();
    return codePage;
}

std::string ConvertCodePage(const std::string& text, UINT from, UINT to) {
    // Empty text and equal code pages return the input unchanged and unchecked.
    if (text.empty() || from == to) return text;
    const int length = static_cast<int>(text.size());
    const int wideLength = ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength <= 0)
        throw Exception("The text is not valid in code page " + std::to_string(from));
    std::vector<wchar_t> wide(static_cast<size_t>(wideLength));
    ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wideLength);

    // UTF-8 has a form for every character; the other code pages are told
    // to report what they lack instead of replacing it.
    const DWORD flags = to == kUtf8CodePage ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    // WideCharToMultiByte refuses a used-default-char pointer for CP_UTF8, so UTF-8 gets none. The
    // sizing call already reports any loss, so the filling call needs no report.
    BOOL* lossReport = to == kUtf8CodePage ? nullptr : &lossy;
    const int outLength = ::WideCharToMultiByte(to, flags, wide.data(), wideLength, nullptr, 0, nullptr, lossReport);
    if (outLength <= 0 || lossy)
        throw Exception("The text has characters that code page " + std::to_string(to) + " cannot hold");
    std::string out(static_cast<size_t>(outLength), '\0');
    ::WideCharToMultiByte(to, flags, wide.data(), wideLength, &out[0], outLength, nullptr, nullptr);
    return out;
}

}  // namespace sx::win
