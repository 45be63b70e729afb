// The signature stage: files a signature record for every program file the
// run installed in the machine-wide signature database.
#include "crypt/ovSignFile.h"
#include "install/ovUtilsWin.h"
#include "setup/sxExtractSL.h"

namespace sx {

bool TSXExtractorSL::RegisterSignatures() {
    TSignatureList signatures(ExpandPathMacros);
    signatures.Load("");  // the system folder's database; a failed load starts afresh
    for (int i = 0; i < ExtractedFiles->Count(); ++i) {
        const std::string& path = (*ExtractedFiles)[i];
        if (TSignatureList::IsSignableFile(path)) signatures.AddFile(path);
    }
    // A diverted file is filed under the name it takes after the restart.
    for (int i = 0; i < LockedFiles->Count(); ++i) {
        if (TSignatureList::IsSignableFile((*LockedFiles)[i]))
            signatures.AddOrUpdate((*DivertedFiles)[i], (*LockedFiles)[i]);
    }
    signatures.Save("");
    return true;
}

}  // namespace sx
