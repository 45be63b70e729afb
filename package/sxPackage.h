// The setup package: the bytes of the SX_STORAGE resource.
//
// The package is read strictly front to back; no offsets are stored. All
// integers are little-endian; "str" is a 16-bit unsigned length followed by
// that many 8-bit characters (no terminator).
//
//   base header (TSXHeader)
//   +0      u8    Flags1               kFlag1* bits
//   +1      u8    Flags2               kFlag2* bits
//   +2      i16   PasswordCheckLength  L, 0..128 (0: no password)
//   +4      L     PasswordCheck        password enciphered under itself
//   +4+L    i16   FileCount            number of file records
//   +6+L          file records (TFileInfo), FileCount times:
//           str   Name                 file name inside its folder
//           u8    Compressed           non-zero: data is a zlib stream
//           i32   Size                 unpacked size (informational)
//           i32   CipherSize           plain bytes of the enciphered data
//           i32   PackedSize           bytes in the data area
//           i32   FolderIndex          index into Folders, -1: TargetFolder
//   header extension (TSXHeaderSL)
//           i16   TempFolderIndex      -1: none
//           i16   SetupInfIndex        -1: none
//           str   DefaultFolder
//           str   Command
//           str   CommandParams
//           i32   FolderCount          then FolderCount x str Folders
//           i32   ProductCount         then ProductCount x str RemoveProducts
//           u32   UninstallFolderMask  bit i: folder i is recorded for uninstall
//           str   UninstallFolder
//           str   UninstallIcon
//           str   AfterUninstall
//           str   AfterUninstallParamString
//           u16   ComponentCount       then ComponentCount x str Components
//           u16   ListLineCount        then ListLineCount x str ComponentList
//           u8    StampFileTimes
//           f64   FileTime             days since 1899-12-30, local time
//           u8    CacheSetup           non-zero: the two strings follow
//           str   CachePath            (only if CacheSetup)
//           str   CacheKey             (only if CacheSetup)
//   texts block
//           str   Texts                lines separated by CR LF
//   data area
//           the stored data of every file, PackedSize bytes each, in table
//           order, back to back, up to the end of the resource
//
// Stored data of a file: the file itself or, with Compressed set, its zlib
// stream (default level); with a password, that is enciphered with
// Blowfish-CBC under the password from a zero chaining value, the last block
// padded with zero bytes. CipherSize is the length before enciphering and
// PackedSize that length rounded up to whole 8-byte blocks; without a
// password both are the length of the stored bytes (CipherSize is not read).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/StringList.h"
#include "install/ovUtils.h"

namespace sx {

class TStream;

// The "str" of the layout: a 16-bit little-endian length, then that many
// bytes. ReadString raises EReadError when the stream runs short;
// WriteString raises Exception for a string longer than 65,535 bytes.
std::string ReadString(TStream& stream);
void WriteString(TStream& stream, const std::string& text);

// --- Flags ----------------------------------------------------------------

// Flags1
constexpr uint8_t kFlag1PasswordProtected = 0x01;  // ask for the password; data enciphered under it
constexpr uint8_t kFlag1RunAfterExtract = 0x02;    // run Command after extraction
constexpr uint8_t kFlag1UseDefaultFolder = 0x04;   // TargetFolder starts as DefaultFolder
constexpr uint8_t kFlag1NumberedFolder = 0x08;     // a browsed folder gets a numbered subfolder
constexpr uint8_t kFlag1AskFolder = 0x10;          // let the user browse for the target folder
constexpr uint8_t kFlag1DeleteTempFolder = 0x20;   // delete the files of TempFolderIndex at the end
constexpr uint8_t kFlag1WaitForCommand = 0x40;     // run Command as a process and wait for it
constexpr uint8_t kFlag1DialogsLibrary = 0x80;     // resource "DIALOGS" carries the dialogs library
// Flags2
constexpr uint8_t kFlag2ClientLibrary = 0x01;  // resource "CLIENT_DLL" carries the client library
constexpr uint8_t kFlag2WriteUninstall = 0x02; // collect and write the uninstall file
constexpr uint8_t kFlag2NoFinalMessage = 0x04; // no "Setup completed." / "Setup aborted." notice
constexpr uint8_t kFlag2Silent = 0x08;         // silent mode

// One named flag bit of Flags1 (byte 0) or Flags2 (byte 1).
struct TFlagName {
    const char* name;
    int byte;
    uint8_t mask;
};
extern const TFlagName kFlagNames[12];

// Size of the password check area and the cipher block.
constexpr int kPasswordCheckArea = 128;
constexpr int kCipherBlock = 8;

// Resource names of the package and the optional libraries, and of the
// shared uninstaller that a package with WriteUninstall carries (a zlib
// stream like the libraries; the setup program puts it in place).
constexpr const char* kPackageResource = "SX_STORAGE";
constexpr const char* kDialogsResource = "DIALOGS";
constexpr const char* kClientResource = "CLIENT_DLL";
constexpr const char* kUninstallerResource = "UNINSTALLER";
// The file name of the shared uninstaller (also where the builder looks for
// it beside the setup program it builds on).
constexpr const char* kUninstallerFileName = "ovUninst.exe";

// The encoding mark: an RCDATA resource "SX_ENCODING" beside the package
// that names the encoding of every 8-bit string of the package (texts,
// folders, file names, component lists). It holds exactly the five bytes
// "UTF-8" for UTF-8; a program without it carries texts of the ANSI code
// page of the machine it runs on, byte for byte as the package gives them.
// The package format is the same for both.
constexpr const char* kEncodingResource = "SX_ENCODING";
constexpr const char* kEncodingUtf8 = "UTF-8";

enum class TTextEncoding { Ansi, Utf8 };

// Reads the encoding mark's bytes; false for content that names no known
// encoding (a program from a newer builder, or a damaged one).
bool ParseEncodingMark(const void* data, size_t size, TTextEncoding& encoding);

// The message of every refused package. Detail() says what was wrong.
class EPackageError : public Exception {
public:
    explicit EPackageError(const std::string& detail) : Exception("Invalid file format."), detail_(detail) {}
    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

// --- Records --------------------------------------------------------------

struct TFileInfo {
    std::string Name;
    uint8_t Compressed = 0;
    int32_t Size = 0;
    int32_t CipherSize = 0;
    int32_t PackedSize = 0;
    int32_t FolderIndex = -1;

    // Fixed bytes of a record besides its name.
    static constexpr int kFixedSize = 2 + 1 + 4 * 4;

    void Load(TStream& stream);
    void Save(TStream& stream) const;
};

class TSXHeader {
public:
    TSXHeader() = default;
    TSXHeader(const TSXHeader&) = delete;
    TSXHeader& operator=(const TSXHeader&) = delete;
    virtual ~TSXHeader() = default;

    uint8_t Flags1 = 0;
    uint8_t Flags2 = 0;
    int16_t FileCount = 0;
    int16_t PasswordCheckLength = 0;
    uint8_t PasswordCheck[kPasswordCheckArea] = {};
    std::vector<std::unique_ptr<TFileInfo>> Files;

    // Path-macro expansion applied to folder strings as they are read. The
    // Windows program passes the real ExpandPathMacros; left empty, folder
    // strings are kept as stored.
    MacroValueFn MacroValue;

    // Reads base header, file table and extension; false (never an
    // exception) when the bytes are not a valid header. As soon as the flags
    // are read, a set Silent flag of Flags2 switches the process-wide Silent
    // on (a clear one leaves it as it is), also when the rest is refused.
    bool Read(TStream& stream);
    // The same, raising EPackageError (or the stream's error) instead.
    void Load(TStream& stream);
    // Writes base header, file table and extension; FileCount is taken from
    // Files. Raises Exception for values the layout cannot hold.
    void Write(TStream& stream);

    virtual void WriteExtension(TStream& stream);
    virtual void ReadExtension(TStream& stream);
    virtual void Clear();

    // Fills the password check block: the password, zero-terminated and
    // padded with zeros to whole cipher blocks, enciphered under itself.
    // Raises Exception for an empty password or one of more than 127 bytes.
    void SetPassword(const std::string& password);
    // True when the check block deciphered under password gives password.
    bool CheckPassword(const std::string& password) const;

    bool HasFlag(int byte, uint8_t mask) const { return ((byte == 0 ? Flags1 : Flags2) & mask) != 0; }

protected:
    std::string ReadFolder(TStream& stream) const;
};

class TSXHeaderSL : public TSXHeader {
public:
    int16_t TempFolderIndex = -1;
    int16_t SetupInfIndex = -1;
    std::string DefaultFolder;
    std::string Command;
    std::string CommandParams;
    int32_t FolderCount = 0;
    TStringList Folders;
    int32_t ProductCount = 0;
    TStringList RemoveProducts;
    uint32_t UninstallFolderMask = 0;
    std::string UninstallFolder;
    std::string UninstallIcon;
    std::string AfterUninstall;
    std::string AfterUninstallParamString;
    TStringList Components;
    TStringList ComponentList;
    uint8_t StampFileTimes = 0;
    TDateTime FileTime = 0;
    uint8_t CacheSetup = 0;
    std::string CachePath;
    std::string CacheKey;

    void WriteExtension(TStream& stream) override;
    void ReadExtension(TStream& stream) override;
    void Clear() override;
};

// --- Whole packages -------------------------------------------------------

// Reads and checks a whole package from the start of stream: the header,
// the texts block (which must not be empty) and a data area that holds
// exactly the sum of all PackedSize values up to the end of the stream.
// Also refuses negative sizes, folder and file indexes that point nowhere,
// PackedSize too small for CipherSize, and file names that would leave their
// folder. Returns the offset of the data area. Raises EPackageError.
int64_t ReadPackage(TStream& stream, TSXHeaderSL& header, TStringList& texts);

// Writes header and texts block; the data area follows by the caller.
void WritePackageHead(TStream& stream, TSXHeaderSL& header, const TStringList& texts);

// True for a name that stays inside its folder: not empty, not absolute, no
// drive, no "." or ".." element, no empty element.
bool IsSafeFileName(const std::string& name);

}  // namespace sx
