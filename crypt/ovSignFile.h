// The signature list: the machine-wide database "ovdigsgn.dat" in the system
// folder, which records for every program file (".exe", ".dll") a setup
// installs its size and a 16-byte keyed digest of its first 32,768 bytes,
// under its full path in lower case. The list only writes records; nothing
// compares files against them.
//
// Database: an encrypted file (crypt/ovCrypIO.h) under the fixed password
// kPassword with an empty header section. Its data section holds, integers
// 32-bit little-endian, strings as a 32-bit length and that many bytes:
//
//   40 bytes    header block, carried through unchanged
//   4 bytes     N, the number of records
//   N records:  key string, size (4), digest (16), flags (1), extra (40)
//
// Digest: the head of the file (32,768 bytes, zero-filled past the end of a
// shorter file) enciphered with Blowfish-CBC under kPassword from a zero
// chaining value; the last 16 bytes of the result.
//
// The folder of the database comes through a path expander: the setup run
// passes the Win32 ExpandPathMacros so that "<SystemDir>" becomes the system
// folder; without one, folders are taken as they are.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/StringList.h"

namespace sx {

// One record of the list.
class TSignedFile : public TObject {
public:
    static constexpr int kDigestSize = 16;
    static constexpr int kExtraSize = 40;

    uint8_t flags = 0;   // new records have 0; carried through
    int32_t size = 0;    // file size when the digest was taken
    std::array<uint8_t, kDigestSize> digest{};
    std::array<uint8_t, kExtraSize> extra{};  // new records have zeros; carried through
};

// Turns a folder that may hold path macros into a real folder.
using TPathExpander = std::function<std::string(const std::string& text)>;

// Each line is a record's key, its object the owned TSignedFile. The list is
// unsorted; IndexOf ignores letter case.
class TSignatureList : public TStringList {
public:
    static constexpr char kDatabaseName[] = "ovdigsgn.dat";
    static constexpr char kPassword[] = "Hq7Lz2RwX9bM4tVc";
    static constexpr char kDefaultFolder[] = "<SystemDir>";
    static constexpr int32_t kHeadSize = 32768;
    static constexpr int kHeaderBlockSize = 40;

    explicit TSignatureList(TPathExpander expandPath = nullptr);
    TSignatureList(const TSignatureList&) = delete;
    TSignatureList& operator=(const TSignatureList&) = delete;

    // True when the extension of the file name, in lower case, is ".exe" or
    // ".dll".
    static bool IsSignableFile(const std::string& path);

    // Clears the list and reads the database of folder (empty: the system
    // folder). False when there is no database (its path is still kept for
    // Save) or it could not be read: wrong password, damage, access denied;
    // records read before the failure stay in the list. A read-only database
    // is read all the same (the attribute is lifted while it is open).
    bool Load(const std::string& folder);
    // The path of the database in folder (empty: the system folder).
    std::string DatabasePathIn(const std::string& folder) const {
        return DatabaseIn(folder.empty() ? kDefaultFolder : folder);
    }

    // Writes the list to the database of folder (empty: the path Load
    // determined). The new database replaces the old one in one step: when
    // writing fails, the old one is still there, whole. A database at that path whose records were not loaded by
    // this list (its Load failed, or it was never loaded) is first renamed
    // beside it ("ovdigsgn.dat.bak", then ".bak2", ...), so its records are
    // never lost; see BackupPath. A read-only database stays read-only.
    // Raises the encrypted file's exceptions.
    void Save(const std::string& folder);

    // AddOrUpdate(path, path).
    bool AddFile(const std::string& path);
    // Digests the file at filePath and stores size and digest under key in
    // lower case, creating a zeroed record when there is none (flags and
    // extra of an existing one stay). False when filePath does not exist.
    bool AddOrUpdate(const std::string& filePath, const std::string& key);
    // Digest of the file's head. An unreadable file gets the digest of an
    // all-zero head and size keeps its value.
    void ComputeSignature(const std::string& filePath, uint8_t digest[TSignedFile::kDigestSize], int32_t& size);
    // Reads the first kHeadSize bytes of the file into the work buffer (the
    // rest zero) and sets size. False, with the buffer zeroed and size kept,
    // when the file cannot be opened or read.
    bool ReadFileHead(const std::string& filePath, int32_t& size);

    // The record of a line, or null for a line without one.
    TSignedFile* Record(int index) const;
    const std::string& DatabasePath() const { return databasePath_; }
    std::array<uint8_t, kHeaderBlockSize>& HeaderBlock() { return headerBlock_; }
    const std::array<uint8_t, kHeaderBlockSize>& HeaderBlock() const { return headerBlock_; }
    const std::vector<uint8_t>& WorkBuffer() const { return workBuffer_; }
    // Where the last Save moved a database it had not loaded; empty if none.
    const std::string& BackupPath() const { return backupPath_; }

private:
    std::string DatabaseIn(const std::string& folder) const;
    std::string FreeBackupName() const;

    TPathExpander expandPath_;
    std::string databasePath_;
    std::vector<uint8_t> workBuffer_;
    std::array<uint8_t, kHeaderBlockSize> headerBlock_{};
    // The database whose records the list holds in full (or found missing).
    std::string loadedPath_;
    std::string backupPath_;
};

}  // namespace sx
