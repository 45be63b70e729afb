// Fuzzes the signature reader: where the certificate table lies, which
// bytes the digest covers (inside the image, never more than it), and the
// check of the PKCS #7 signature itself, which reports a damaged signature
// and never raises.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pe/PeSignature.h"
#include "tools/sxpack/Signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    try {
        const sx::TPeFile pe(image);
        const sx::TPeSignature where = sx::FindSignature(pe);
        size_t digested = 0;
        sx::ForEachDigestedRange(pe, where, [&](const uint8_t* bytes, size_t count) {
            if (bytes < pe.Image().data() || bytes + count > pe.Image().data() + pe.Image().size()) __builtin_trap();
            digested += count;
        });
        if (digested > pe.Image().size()) __builtin_trap();
        if (where.Signed() && sx::SignatureBlob(pe, where).size() > where.tableSize) __builtin_trap();
        const sx::pack::TSignatureInfo info = sx::pack::ReadSignature(pe);
        if (info.matches && !info.problem.empty()) __builtin_trap();
    } catch (const sx::EPeError&) {
    }
    return 0;
}
