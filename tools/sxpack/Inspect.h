// Looking into a built setup program: listing its package, checking every
// file by decoding it, and extracting the files on the build host.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "pe/PeResources.h"
#include "package/sxPackage.h"
#include "tools/sxpack/Signature.h"

namespace sx::pack {

struct TSetupView {
    std::string fileName;
    std::unique_ptr<TPeFile> pe;
    const TResource* storage = nullptr;
    TSXHeaderSL header;
    TStringList texts;
    int64_t dataOffset = 0;
    // Offset in the package of each file's stored bytes.
    std::vector<int64_t> fileOffsets;
    // The program's Authenticode signature, checked against its bytes.
    TSignatureInfo signature;
};

// Opens any PE file with an SX_STORAGE resource and reads its package.
// Raises Exception with a message that names the file and the fault.
std::unique_ptr<TSetupView> OpenSetup(const std::string& fileName);

void ListSetup(const TSetupView& view, bool json, std::ostream& out);

// The password to decode with: empty for a package without one; raises
// Exception when the package has one and password is missing or wrong.
std::string CheckedPassword(const TSetupView& view, const std::string& password);

// "unsigned", or who signed, with which digest, when it was time-stamped and
// whether it matches the file.
std::string SignatureSummary(const TSignatureInfo& signature);

// Checks the signature (an unsigned program is no error; one that does not
// match its bytes raises "signature does not match"), then decodes every
// file and compares its length with the file table; raises Exception naming
// the first damaged file. Prints the signature and one summary line.
void VerifySetup(const TSetupView& view, const std::string& password, std::ostream& out);

// Writes every file below folder: files of the target folder directly,
// files of folder i into a subfolder named after that folder's path.
void ExtractSetup(const TSetupView& view, const std::string& folder, const std::string& password, std::ostream& out);

// A package folder string as a relative host path: macro brackets and the
// drive colon dropped, separators unified ("<ProgramFilesDir>\App" becomes
// "ProgramFilesDir/App", "C:\Temp" "C/Temp"); raises Exception for a ".."
// element.
std::string FolderToRelativePath(const std::string& folder);

// Windows-1252 text as UTF-8.
std::string AnsiToUtf8(const std::string& text);

}  // namespace sx::pack
