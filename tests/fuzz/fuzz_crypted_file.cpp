// The encrypted file and the signature database over arbitrary bytes: open,
// select, typed reads of both sections, then a load of the same bytes as a
// signature database (and, when it loads, a save and a second load that must
// give the same records).
//
// Layout of an input: a control byte, then
// - control bit 0 clear: the rest is the file as it is;
// - control bit 0 set: 4 bytes of stored length L, a byte h (mod 16), h bytes
//   of header section, then the plain data; the harness appends padding,
//   password block and L (the real data length instead when control bit 1 is
//   set) and enciphers the section with the database password, so that the
//   password check passes and the readers behind it get exercised.
// Only the encrypted file's own exceptions may leave the readers; anything
// else, and any bad access, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "crypt/ovCrypIO.h"
#include "crypt/ovSignFile.h"
#include "storage/ovBlowFish.h"

namespace {

struct Folder {
    Folder() {
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            std::string candidate = sx::fs::TempFolder() + "sxfuzz-crypted-" + std::to_string(rand());
            if (sx::fs::CreateDir(candidate)) path = candidate + "\\";
        }
        if (path.empty()) __builtin_trap();
        sx::fs::CreateDir(path + "copy");
    }
    ~Folder() {
        sx::fs::RemoveFile(Database());
        sx::fs::RemoveFile(Copy());
        sx::fs::RemoveDir(path + "copy");
        sx::fs::RemoveDir(path);
    }
    std::string Database() const { return path + sx::TSignatureList::kDatabaseName; }
    std::string Copy() const { return path + "copy\\" + sx::TSignatureList::kDatabaseName; }
    std::string path;
};

void PutLE32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> BuildFile(const uint8_t* data, size_t size, bool realLength) {
    if (size < 5) return std::vector<uint8_t>(data, data + size);
    uint32_t storedLength = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    size_t headerLength = std::min<size_t>(data[4] % 16, size - 5);
    const uint8_t* header = data + 5;
    const uint8_t* plain = header + headerLength;
    size_t plainLength = size - 5 - headerLength;

    std::vector<uint8_t> section(plain, plain + plainLength);
    section.resize(plainLength + sx::TCryptedFile::PaddingFor(static_cast<int32_t>(plainLength)), 0);
    uint8_t block[16];
    sx::PasswordToKeyBlock(sx::TSignatureList::kPassword, block);
    section.insert(section.end(), block, block + 16);
    PutLE32(section, realLength ? static_cast<uint32_t>(plainLength) : storedLength);
    sx::EncryptBuffer(section.data(), static_cast<int32_t>(section.size()), sx::TSignatureList::kPassword);

    std::vector<uint8_t> file;
    PutLE32(file, static_cast<uint32_t>(headerLength));
    file.insert(file.end(), header, header + headerLength);
    file.insert(file.end(), section.begin(), section.end());
    return file;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    sx::fs::Handle handle = sx::fs::OpenFile(path, sx::fs::OpenMode::Create);
    if (handle == sx::fs::kInvalidHandle) __builtin_trap();
    if (!bytes.empty() && sx::fs::WriteFile(handle, bytes.data(), static_cast<int32_t>(bytes.size())) !=
                              static_cast<int32_t>(bytes.size()))
        __builtin_trap();
    sx::fs::CloseFile(handle);
}

void ReadSections(const std::string& path, uint8_t control) {
    sx::TCryptedFile file(path, sx::TSignatureList::kPassword);
    try {
        file.Open();
        file.SelectHeaderSection();
        for (int i = 0; i < 64; ++i) file.ReadByte();
    } catch (const sx::ECryptedFileError&) {
    }
    try {
        file.Open();
        file.SelectDataSection();
        if (file.DataLength() < 0) __builtin_trap();
        for (int i = 0; i < 4096; ++i) {
            switch ((control >> (2 + (i % 3) * 2)) & 3) {
                case 0: file.ReadByte(); break;
                case 1: file.ReadInteger(); break;
                case 2: file.ReadSizedString(); break;
                default: {
                    uint8_t raw[13];
                    file.Read(raw, sizeof raw);
                }
            }
            if (file.Position() > file.DataLength()) __builtin_trap();
        }
    } catch (const sx::ECryptedFileError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> bytes = (control & 1) ? BuildFile(data + 1, size - 1, (control & 2) != 0)
                                               : std::vector<uint8_t>(data + 1, data + size);
    const std::string database = folder.Database();
    WriteFile(database, bytes);

    ReadSections(database, control);

    sx::TSignatureList list;
    if (list.Load(folder.path)) {
        // What loads saves to the same records. The copy is removed first so
        // that Save has no unread database to keep aside.
        sx::fs::RemoveFile(folder.Copy());
        list.Save(folder.path + "copy");
        sx::TSignatureList again;
        if (!again.Load(folder.path + "copy") || again.Count() != list.Count()) __builtin_trap();
        for (int i = 0; i < list.Count(); ++i) {
            if (again[i] != list[i] || again.Record(i)->size != list.Record(i)->size ||
                again.Record(i)->digest != list.Record(i)->digest ||
                again.Record(i)->flags != list.Record(i)->flags || again.Record(i)->extra != list.Record(i)->extra)
                __builtin_trap();
        }
        if (again.HeaderBlock() != list.HeaderBlock()) __builtin_trap();
    }
    return 0;
}
