// Fuzzes the setup INF's line parsers: a registry line with the conversion
// of its binary or DWORD data into the binary value buffer, and a link value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Exceptions.h"
#include "install/ovINFFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);

    sx::TRegistryLine parsed;
    if (sx::ParseRegistryLine(line, parsed)) {
        if (parsed.key.size() > line.size() || parsed.name.size() > line.size() ||
            parsed.value.size() > line.size())
            __builtin_trap();
        try {
            if (parsed.flags & sx::kRegFlagHex) {
                // Exactly the buffer's size: anything written past it is caught by ASan.
                uint8_t* buffer = new uint8_t[sx::kMaxBinaryValueSize];
                size_t count = 0;
                try {
                    count = sx::ParseHexItems(parsed.value, buffer, sx::kMaxBinaryValueSize);
                } catch (...) {
                    delete[] buffer;
                    throw;
                }
                delete[] buffer;
                if (count > sx::kMaxBinaryValueSize) __builtin_trap();
            } else if (parsed.flags & sx::kRegFlagDword) {
                sx::ParseDwordValue(parsed.value);
            }
        } catch (const sx::Exception&) {
            // A conversion error is a reported failure, not a fault.
        }
    }

    sx::TLinkValue link;
    if (sx::ParseLinkValue(line, link)) {
        if (link.target.size() + link.iconFile.size() + link.arguments.size() > line.size()) __builtin_trap();
        sx::LinkFileName(link.target);
    }
    return 0;
}
