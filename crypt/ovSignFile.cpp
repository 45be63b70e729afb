// The signature list (see ovSignFile.h for the database layout).
#include "crypt/ovSignFile.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "base/FileSystem.h"
#include "crypt/ovCrypIO.h"
#include "install/ovUtils.h"
#include "storage/ovBlowFish.h"

namespace sx {

namespace {

// Backup names tried for a database that Save must not overwrite.
constexpr int kMaxBackups = 1000;

}  // namespace

TSignatureList::TSignatureList(TPathExpander expandPath)
    : expandPath_(std::move(expandPath)), workBuffer_(kHeadSize, 0) {}

bool TSignatureList::IsSignableFile(const std::string& path) {
    size_t dot = path.find_last_of(".\\/:");
    if (dot == std::string::npos || path[dot] != '.') return false;
    std::string extension = LowerCase(path.substr(dot));
    return extension == ".exe" || extension == ".dll";
}

std::string TSignatureList::DatabaseIn(const std::string& folder) const {
    return JoinPath(expandPath_ ? expandPath_(folder) : folder, kDatabaseName);
}

TSignedFile* TSignatureList::Record(int index) const { return dynamic_cast<TSignedFile*>(Objects(index)); }

bool TSignatureList::Load(const std::string& folder) {
    Clear();
    headerBlock_.fill(0);
    loadedPath_.clear();
    databasePath_ = DatabaseIn(folder.empty() ? kDefaultFolder : folder);
    if (!fs::FileExists(databasePath_)) {
        loadedPath_ = databasePath_;  // nothing there that Save could destroy
        return false;
    }

    // The encrypted file opens with write access, which a read-only database
    // refuses: the attribute is lifted while the file is read and put back
    // however the reading ends.
    struct ReadOnlyLift {
        explicit ReadOnlyLift(const std::string& path) : path(path), attributes(fs::GetAttributes(path)) {
            lifted = attributes != fs::kInvalidAttributes && (attributes & fs::kAttrReadOnly) &&
                     fs::SetAttributes(path, attributes & ~fs::kAttrReadOnly);
        }
        ~ReadOnlyLift() {
            if (lifted) fs::SetAttributes(path, attributes);
        }
        std::string path;
        uint32_t attributes;
        bool lifted = false;
    };

    try {
        ReadOnlyLift lift(databasePath_);
        TCryptedFile file(databasePath_, kPassword);
        file.Open();
        file.SelectDataSection();
        file.Read(headerBlock_.data(), kHeaderBlockSize);
        int32_t count = file.ReadInteger();
        // A negative count is damage: the records cannot be trusted.
        if (count < 0) return false;
        for (int32_t i = 0; i < count; ++i) {
            auto record = std::make_shared<TSignedFile>();
            AddObject(file.ReadSizedString(), record);
            record->size = file.ReadInteger();
            file.Read(record->digest.data(), TSignedFile::kDigestSize);
            record->flags = file.ReadByte();
            file.Read(record->extra.data(), TSignedFile::kExtraSize);
        }
        file.Close();
    } catch (const std::exception&) {
        return false;
    }
    loadedPath_ = databasePath_;
    return true;
}

std::string TSignatureList::FreeBackupName() const {
    for (int i = 1; i <= kMaxBackups; ++i) {
        std::string name = databasePath_ + ".bak" + (i > 1 ? std::to_string(i) : std::string());
        if (fs::GetAttributes(name) == fs::kInvalidAttributes) return name;
    }
    return std::string();
}

void TSignatureList::Save(const std::string& folder) {
    if (!folder.empty()) databasePath_ = DatabaseIn(folder);
    backupPath_.clear();

    // Constructed before a backup is made, so the new file gets the old
    // one's attributes back at Close.
    TCryptedFile file(databasePath_, kPassword);
    std::string backup;
    if (fs::FileExists(databasePath_) && !SameText(databasePath_, loadedPath_)) {
        backup = FreeBackupName();
        if (backup.empty() || !fs::RenameFile(databasePath_, backup))
            throw ECryptedFileWriteError("Encrypted file: " + databasePath_ + ". Write error");
    }
    // The new database replaces the old one in one step when the file is
    // closed; should that fail, a database moved aside comes back.
    try {
        file.Create();
        file.SelectDataSection();
        file.Write(headerBlock_.data(), kHeaderBlockSize);
        file.WriteInteger(Count());
        for (int i = 0; i < Count(); ++i) {
            static const TSignedFile kEmpty;
            const TSignedFile* record = Record(i);
            if (!record) record = &kEmpty;
            file.WriteSizedString(Strings(i));
            file.WriteInteger(record->size);
            file.Write(record->digest.data(), TSignedFile::kDigestSize);
            file.WriteByte(record->flags);
            file.Write(record->extra.data(), TSignedFile::kExtraSize);
        }
        file.Close();
    } catch (const ECryptedFileError&) {
        if (!backup.empty() && !fs::FileExists(databasePath_)) fs::RenameFile(backup, databasePath_);
        throw;
    }
    backupPath_ = backup;
    loadedPath_ = databasePath_;  // the file now holds exactly the list
}

bool TSignatureList::AddFile(const std::string& path) { return AddOrUpdate(path, path); }

bool TSignatureList::AddOrUpdate(const std::string& filePath, const std::string& key) {
    if (!fs::FileExists(filePath)) return false;
    std::string lowerKey = LowerCase(key);
    int index = IndexOf(lowerKey);
    TSignedFile* record = index >= 0 ? Record(index) : nullptr;
    if (!record) {
        // A line without a record can only come from outside code; it gives
        // way to a proper record.
        if (index >= 0) Delete(index);
        auto created = std::make_shared<TSignedFile>();
        record = created.get();
        AddObject(lowerKey, std::move(created));
    }
    ComputeSignature(filePath, record->digest.data(), record->size);
    return true;
}

bool TSignatureList::ReadFileHead(const std::string& filePath, int32_t& size) {
    std::fill(workBuffer_.begin(), workBuffer_.end(), 0);
    fs::Handle handle = fs::OpenSharedFile(filePath, fs::OpenMode::Read);
    if (handle == fs::kInvalidHandle) return false;
    int64_t fileSize = fs::SeekFile(handle, 0, kFromEnd);
    bool ok = fileSize >= 0 && fs::SeekFile(handle, 0, kFromBeginning) == 0 &&
              fs::ReadFile(handle, workBuffer_.data(), kHeadSize) >= 0;
    fs::CloseFile(handle);
    if (!ok) {
        std::fill(workBuffer_.begin(), workBuffer_.end(), 0);
        return false;
    }
    // Sizes are 32-bit in the database; larger files are recorded as the
    // largest size it can hold.
    size = static_cast<int32_t>(std::min<int64_t>(fileSize, INT32_MAX));
    return true;
}

void TSignatureList::ComputeSignature(const std::string& filePath, uint8_t digest[TSignedFile::kDigestSize],
                                      int32_t& size) {
    ReadFileHead(filePath, size);  // an unreadable file is digested as zeros
    EncryptBuffer(workBuffer_.data(), kHeadSize, kPassword);
    std::copy(workBuffer_.end() - TSignedFile::kDigestSize, workBuffer_.end(), digest);
}

}  // namespace sx
