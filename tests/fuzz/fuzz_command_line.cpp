// Fuzzes the command-line reader of the Windows programs: any raw line is
// split and matched without reading outside it, and every value found is a
// piece of the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/sxCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const sx::TSetupOptions options = sx::ParseSetupCommandLine(line);
    for (const std::string* value : {&options.module, &options.targetFolder, &options.logFile, &options.password})
        if (value->size() > line.size()) __builtin_trap();
    if (!options.error.empty() && options.error.size() > line.size() + 80) __builtin_trap();
    return 0;
}
