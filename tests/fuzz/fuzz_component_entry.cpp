// Fuzzes the text rules of the component list: a "FileN" value split into
// path and version, the version parsed, the presence rules with a fake disk,
// and the extension taken from a web address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Exceptions.h"
#include "compsetup/CompSetupRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    const sx::TFileEntryText entry = sx::SplitFileEntry(value);
    if (entry.path.size() > value.size() || entry.version.size() > sx::kMaxVersionText) __builtin_trap();
    const std::string ext = sx::ExtractFileExt(value);
    if (ext.size() > value.size() || (!ext.empty() && ext[0] != '.')) __builtin_trap();
    try {
        const sx::TFileVersion version = sx::ParseVersion(entry.version);
        (void)sx::VersionSatisfies(version, sx::TFileVersion{1, 0, 0, 0});
        (void)sx::FilePresentByRules(
            entry.path, entry.version, [](const std::string& p) { return p.size() % 2 == 0; },
            [](const std::string& p) { return sx::TFileVersion{static_cast<uint16_t>(p.size()), 1, 2, 3}; });
    } catch (const sx::Exception&) {
        // The conversion error of a non-numeric part.
    }
    return 0;
}
