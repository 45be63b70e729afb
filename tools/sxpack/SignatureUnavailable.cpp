// Signatures in a builder made without OpenSSL or a POSIX host (the Windows
// build): it finds a signature but can neither make nor check one.
#include "base/Exceptions.h"
#include "pe/PeSignature.h"
#include "tools/sxpack/Signature.h"

namespace sx::pack {

TSignatureInfo ReadSignature(const TPeFile& pe) {
    TSignatureInfo info;
    try {
        info.isSigned = FindSignature(pe).Signed();
    } catch (const EPeError&) {
        info.isSigned = true;
    }
    if (info.isSigned) info.problem = "this sxpack was built without OpenSSL and cannot check signatures";
    return info;
}

void SignFile(const std::string&, const TSignOptions&) {
    throw Exception("This sxpack was built without OpenSSL and cannot sign");
}

}  // namespace sx::pack
