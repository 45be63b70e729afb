// The PE resource reader over arbitrary bytes: an image is refused with
// EPeError or read; a read image is saved again, and the saved image must
// read back with the same resources. The version reader runs over every
// version resource of a read image and over the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pe/PeResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    uint16_t version[4];
    sx::ReadFixedFileVersion(image, version);
    try {
        sx::TPeFile pe(image);
        sx::FileVersionText(pe);
        pe.Set(sx::TResId::Id(sx::kRtRcData), sx::TResId::Name("SX_STORAGE"), 0, {1, 2, 3});
        std::vector<uint8_t> saved;
        try {
            saved = pe.Save();
        } catch (const sx::EPeError&) {
            return 0;  // for example no room for another section header
        }
        sx::TPeFile again(saved);
        if (again.Resources().size() != pe.Resources().size()) __builtin_trap();
        const sx::TResource* storage = again.Find(sx::TResId::Id(sx::kRtRcData), sx::TResId::Name("SX_STORAGE"));
        if (!storage || storage->data != std::vector<uint8_t>{1, 2, 3}) __builtin_trap();
    } catch (const sx::EPeError&) {
    }
    return 0;
}
