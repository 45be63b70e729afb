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

// The uninstaller a setup program carries (resource "UNINSTALLER").
struct TUninstallerView {
    size_t packedSize = 0;
    std::vector<uint8_t> program;  // decoded; empty when damaged
    std::string version;           // its file version, empty when it has none
    std::string fault;             // why it cannot be used; empty when sound
};

// The largest uninstaller that list and verify decode.
constexpr size_t kMaxUninstallerSize = 64u << 20;

// What the checksum resource says about the package.
enum class TChecksumState {
    None,     // the setup program has no checksum resource (built before it existed)
    Matches,  // the package is as it was built
    Damaged,  // the package or the checksum changed after the build
};

struct TSetupView {
    std::string fileName;
    std::unique_ptr<TPeFile> pe;
    const TResource* storage = nullptr;
    TTextEncoding encoding = TTextEncoding::Ansi;  // from the encoding mark
    TSXHeaderSL header;
    TStringList texts;
    int64_t dataOffset = 0;
    // Offset in the package of each file's stored bytes.
    std::vector<int64_t> fileOffsets;
    std::unique_ptr<TUninstallerView> uninstaller;  // null: none
    TChecksumState checksum = TChecksumState::None;
    // The program's Authenticode signature, checked against its bytes.
    TSignatureInfo signature;
};

// Opens any PE file with an SX_STORAGE resource, checks the package against
// its checksum resource (when there is one) and reads the package. Raises
// Exception with a message that names the file and the fault; a package
// that cannot be read and does not match its checksum is reported as a
// damaged setup program.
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
// file and compares its length with the file table, checks that the
// uninstaller (if any) is a sound Windows program, then checks the package
// against its checksum; raises Exception naming the first damaged file, the
// uninstaller or the checksum. Prints the signature and one summary line.
void VerifySetup(const TSetupView& view, const std::string& password, std::ostream& out);

// Writes every file below folder: files of the target folder directly,
// files of folder i into a subfolder named after that folder's path.
// Refuses a package that does not match its checksum.
void ExtractSetup(const TSetupView& view, const std::string& folder, const std::string& password, std::ostream& out);

// A package folder string as a relative host path: macro brackets and the
// drive colon dropped, separators unified ("<ProgramFilesDir>\App" becomes
// "ProgramFilesDir/App", "C:\Temp" "C/Temp"); raises Exception for a ".."
// element.
std::string FolderToRelativePath(const std::string& folder);

// A string of the package as UTF-8: a UTF-8 setup's as it is (ill-formed
// bytes replaced by U+FFFD), an ANSI one's read as Windows-1252.
std::string ShownText(const TSetupView& view, const std::string& text);

}  // namespace sx::pack
