// Fuzzes the readers of text from outside: the manifest reader and editor
// (a stub's RT_MANIFEST) and the UTF-8 checks and repairs of package texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/TextEncoding.h"
#include "pe/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const size_t invalid = sx::FindInvalidUtf8(text);
    const std::string repaired = sx::RepairUtf8(text);
    if (!sx::IsValidUtf8(repaired) || (invalid == std::string::npos) != (repaired == text)) __builtin_trap();
    if (sx::Utf8ToUtf16(text) != sx::Utf8ToUtf16(repaired)) __builtin_trap();
    const sx::TTextPosition at = sx::PositionOf(text, invalid);
    if (at.line == 0 || at.column == 0 || at.line > size + 1) __builtin_trap();

    try {
        const std::string edited =
            sx::SetWindowsSetting(text, sx::kActiveCodePage, sx::kWindowsSettings2019Namespace, "UTF-8");
        // What the editor wrote, it reads back, and a second edit keeps it.
        if (sx::FindWindowsSetting(edited, sx::kActiveCodePage) != "UTF-8") __builtin_trap();
        if (sx::SetWindowsSetting(edited, sx::kActiveCodePage, sx::kWindowsSettings2019Namespace, "UTF-8") != edited)
            __builtin_trap();
    } catch (const sx::EPeError&) {
        // Not a manifest: refused, not a fault.
    }
    return 0;
}
