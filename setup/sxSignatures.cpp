// The signature stage: files a signature record for every program file the
// run installed in the machine-wide signature database.
#include "base/win32/CrossProcessLock.h"
#include "crypt/ovCrypIO.h"
#include "crypt/ovSignFile.h"
#include "install/ovUtilsWin.h"
#include "setup/sxExtractSL.h"

namespace sx {

namespace {

// How long a setup waits for others that are filing their records.
constexpr DWORD kSignatureLockWaitMs = 60000;

}  // namespace

bool TSXExtractorSL::RegisterSignatures() {
    TSignatureList signatures(ExpandPathMacros);
    const std::string database = signatures.DatabasePathIn("");
    // Setups running at the same time load, add and save one after the
    // other, so no save drops the records another one has just filed.
    win::TCrossProcessLock lock(win::LockNameFor(database), kSignatureLockWaitMs);
    if (!lock.Locked()) return ReportFailure(CannotWriteMessage(database));
    try {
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
    } catch (const ECryptedFileError&) {
        // The old database is still whole (it is replaced in one step).
        return ReportFailure(CannotWriteMessage(database));
    }
    return true;
}

}  // namespace sx
