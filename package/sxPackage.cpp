/*
 * Reads and writes the setup package's head: a little-endian layout of 2-byte-length strings,
 * typed integers, a password check block and a file table, followed by a texts block and then the
 * data area. TSXHeader::Load reads the flags, check block and file records, then calls
 * ReadExtension, whose TSXHeaderSL form reads folders, products, uninstall settings, components
 * and cache settings. Write and WriteExtension emit the same fields in the same order. ReadPackage
 * adds the texts and cross-checks indexes and sizes, so that the file table's packed sizes exactly
 * cover the bytes after the head, and returns where the data area starts. Counts read from the
 * stream are checked against the bytes left before any loop reads their items.
 */
#include "package/sxPackage.h"

#include <cstring>

#include "base/ByteOrder.h"
#include "base/Stream.h"
#include "common/sxLog.h"
#include "storage/ovBlowFish.h"

namespace sx {

std::string ReadString(TStream& stream) {
    uint8_t length[2];
    stream.ReadBuffer(length, 2);
    // Low byte first: bytes 05 00 give a 5-byte string, and the largest length is 65535.
    int32_t size = length[0] | (length[1] << 8);
    std::string text(static_cast<size_t>(size), '\0');
    if (size > 0) stream.ReadBuffer(&text[0], size);
    return text;
}

void WriteString(TStream& stream, const std::string& text) {
    // Throwing before the length is written means no partial field is left in the stream.
    if (text.size() > 0xFFFF) throw Exception("String too long for the package (" + std::to_string(text.size()) +
                                              " bytes, at most 65535)");
    uint8_t length[2] = {static_cast<uint8_t>(text.size() & 0xFF), static_cast<uint8_t>(text.size() >> 8)};
    stream.WriteBuffer(length, 2);
    if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// The middle field picks the flag byte, 0 for Flags1 with kFlag1 masks and 1 for Flags2 with
// kFlag2 masks, matching HasFlag(0, kFlag1PasswordProtected) below.
const TFlagName kFlagNames[12] = {
    {"PasswordProtected", 0, kFlag1PasswordProtected}, {"RunAfterExtract", 0, kFlag1RunAfterExtract},
    {"UseDefaultFolder", 0, kFlag1UseDefaultFolder},   {"NumberedFolder", 0, kFlag1NumberedFolder},
    {"AskFolder", 0, kFlag1AskFolder},                 {"DeleteTempFolder", 0, kFlag1DeleteTempFolder},
    {"WaitForCommand", 0, kFlag1WaitForCommand},       {"DialogsLibrary", 0, kFlag1DialogsLibrary},
    {"ClientLibrary", 1, kFlag2ClientLibrary},         {"WriteUninstall", 1, kFlag2WriteUninstall},
    {"NoFinalMessage", 1, kFlag2NoFinalMessage},       {"Silent", 1, kFlag2Silent},
};

namespace {

// --- Typed little-endian fields over a stream ------------------------------

uint8_t ReadU8(TStream& stream) {
    uint8_t value;
    stream.ReadBuffer(&value, 1);
    return value;
}
int16_t ReadI16(TStream& stream) {
    uint8_t bytes[2];
    stream.ReadBuffer(bytes, 2);
    return GetI16(bytes);
}
// Reinterprets the signed read, so bytes FF FF give 65535, not -1.
uint16_t ReadU16(TStream& stream) { return static_cast<uint16_t>(ReadI16(stream)); }
int32_t ReadI32(TStream& stream) {
    uint8_t bytes[4];
    stream.ReadBuffer(bytes, 4);
    return GetI32(bytes);
}
uint32_t ReadU32(TStream& stream) { return static_cast<uint32_t>(ReadI32(stream)); }
double ReadF64(TStream& stream) {
    uint8_t bytes[8];
    stream.ReadBuffer(bytes, 8);
    return GetF64(bytes);
}

void WriteU8(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }
void WriteU16(TStream& stream, uint16_t value) {
    uint8_t bytes[2];
    PutU16(bytes, value);
    stream.WriteBuffer(bytes, 2);
}
void WriteI16(TStream& stream, int16_t value) { WriteU16(stream, static_cast<uint16_t>(value)); }
void WriteU32(TStream& stream, uint32_t value) {
    uint8_t bytes[4];
    PutU32(bytes, value);
    stream.WriteBuffer(bytes, 4);
}
void WriteI32(TStream& stream, int32_t value) { WriteU32(stream, static_cast<uint32_t>(value)); }
void WriteF64(TStream& stream, double value) {
    uint8_t bytes[8];
    PutF64(bytes, value);
    stream.WriteBuffer(bytes, 8);
}

int64_t Remaining(TStream& stream) { return stream.Size() - stream.Position(); }

// A count read from the package must be non-negative and fit the bytes that
// are left when each item takes at least itemSize bytes.
void CheckCount(TStream& stream, int64_t count, int itemSize, const char* what) {
    if (count < 0) throw EPackageError(std::string("negative ") + what);
    // Each item needs at least itemSize bytes: a count of 1000 with itemSize 2 needs 2000 bytes
    // left, and a larger count is refused before any item is read.
    if (count * itemSize > Remaining(stream))
        throw EPackageError(std::string(what) + " " + std::to_string(count) + " larger than the package can hold");
}

// Reads count strings into list.
void ReadStrings(TStream& stream, int64_t count, TStringList& list) {
    // Cleared first so that loading again replaces the list instead of appending to it.
    list.Clear();
    for (int64_t i = 0; i < count; ++i) list.Add(ReadString(stream));
}

void WriteStrings(TStream& stream, const TStringList& list) {
    for (int i = 0; i < list.Count(); ++i) WriteString(stream, list[i]);
}

uint16_t CheckedU16Count(const TStringList& list, const char* what) {
    // The count is stored in 16 bits, so a larger list cannot be written.
    if (list.Count() > 0xFFFF)
        throw Exception(std::string("Too many ") + what + " (" + std::to_string(list.Count()) + ", at most 65535)");
    return static_cast<uint16_t>(list.Count());
}

}  // namespace

// --- TFileInfo -------------------------------------------------------------

void TFileInfo::Load(TStream& stream) {
    // The field order must match Save exactly, since nothing in the stream marks the fields.
    Name = ReadString(stream);
    Compressed = ReadU8(stream);
    Size = ReadI32(stream);
    CipherSize = ReadI32(stream);
    PackedSize = ReadI32(stream);
    FolderIndex = ReadI32(stream);
}

void TFileInfo::Save(TStream& stream) const {
    WriteString(stream, Name);
    WriteU8(stream, Compressed);
    WriteI32(stream, Size);
    WriteI32(stream, CipherSize);
    WriteI32(stream, PackedSize);
    WriteI32(stream, FolderIndex);
}

// --- TSXHeader -------------------------------------------------------------

bool TSXHeader::Read(TStream& stream) {
    // Turns any std::exception from Load into false, and the header may then be partly filled.
    try {
        Load(stream);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TSXHeader::Load(TStream& stream) {
    Clear();
    Flags1 = ReadU8(stream);
    Flags2 = ReadU8(stream);
    // Known from here on, so that a package refused further on is reported
    // in the log of a silent run rather than in a box nobody answers. The
    // flag only switches silent mode on: a run made silent by its command
    // line stays silent.
    if ((Flags2 & kFlag2Silent) != 0) Silent = true;

    PasswordCheckLength = ReadI16(stream);
    // Checked before ReadBuffer so that a length from the package can never overrun PasswordCheck.
    if (PasswordCheckLength < 0 || PasswordCheckLength > kPasswordCheckArea)
        throw EPackageError("password check length " + std::to_string(PasswordCheckLength) + " outside 0..128");
    // Zeroed so that bytes past the new length cannot be left over from an earlier load.
    std::memset(PasswordCheck, 0, sizeof PasswordCheck);
    stream.ReadBuffer(PasswordCheck, PasswordCheckLength);

    FileCount = ReadI16(stream);
    // Every record takes at least TFileInfo::kFixedSize bytes.
    CheckCount(stream, FileCount, TFileInfo::kFixedSize, "file count");
    for (int i = 0; i < FileCount; ++i) {
        auto info = std::make_unique<TFileInfo>();
        info->Load(stream);
        // Negative sizes and unsafe names are refused on load, so later code never meets them.
        if (info->Size < 0 || info->CipherSize < 0 || info->PackedSize < 0)
            throw EPackageError("file record " + std::to_string(i) + " has a negative size");
        if (!IsSafeFileName(info->Name))
            throw EPackageError("file record " + std::to_string(i) + " has the unsafe name \"" + info->Name + "\"");
        Files.push_back(std::move(info));
    }
    ReadExtension(stream);
}

void TSXHeader::Write(TStream& stream) {
    if (PasswordCheckLength < 0 || PasswordCheckLength > kPasswordCheckArea)
        throw Exception("Password check block longer than 128 bytes");
    // FileCount is stored as a signed 16-bit value, and it is recomputed from Files so that the
    // count and the records agree.
    if (Files.size() > 0x7FFF) throw Exception("Too many files (" + std::to_string(Files.size()) + ", at most 32767)");
    FileCount = static_cast<int16_t>(Files.size());
    WriteU8(stream, Flags1);
    WriteU8(stream, Flags2);
    WriteI16(stream, PasswordCheckLength);
    stream.WriteBuffer(PasswordCheck, PasswordCheckLength);
    WriteI16(stream, FileCount);
    for (const auto& info : Files) info->Save(stream);
    WriteExtension(stream);
}

// The base header has no extension; TSXHeaderSL supplies one.
void TSXHeader::WriteExtension(TStream&) {}
void TSXHeader::ReadExtension(TStream&) {}

void TSXHeader::Clear() {
    // Only the file table is reset, since Load overwrites every other field it reads.
    Files.clear();
    FileCount = 0;
}

void TSXHeader::SetPassword(const std::string& password) {
    // The password and its terminating zero must fit the area, so 127 characters is the most.
    if (password.empty() || password.size() >= kPasswordCheckArea || password.find('\0') != std::string::npos)
        throw Exception("A password must have 1 to 127 characters and no zero byte");
    // Password plus its zero, rounded up to cipher blocks: with 8-byte blocks, 10 characters give
    // 11 bytes and then 16.
    const int32_t length = static_cast<int32_t>((password.size() + 1 + kCipherBlock - 1) / kCipherBlock * kCipherBlock);
    std::memset(PasswordCheck, 0, sizeof PasswordCheck);
    std::memcpy(PasswordCheck, password.data(), password.size());
    // Enciphered under the password itself, so only the same password deciphers the block back to
    // its own text.
    EncryptBuffer(PasswordCheck, length, password);
    PasswordCheckLength = static_cast<int16_t>(length);
}

bool TSXHeader::CheckPassword(const std::string& password) const {
    // One byte more than the area, so the deciphered text always ends.
    char scratch[kPasswordCheckArea + 1] = {};
    std::memcpy(scratch, PasswordCheck, kPasswordCheckArea);
    DecryptBuffer(scratch, PasswordCheckLength, password);
    // The string stops at the first zero byte, which for the right password is the zero that
    // SetPassword put after it.
    return std::string(scratch) == password;
}

std::string TSXHeader::ReadFolder(TStream& stream) const {
    std::string folder = ReadString(stream);
    // Folder strings are expanded only when MacroValue is set.
    return MacroValue ? ExpandPathMacrosWith(folder, MacroValue) : folder;
}

// --- TSXHeaderSL -----------------------------------------------------------

void TSXHeaderSL::ReadExtension(TStream& stream) {
    // The field order must mirror WriteExtension exactly.
    TempFolderIndex = ReadI16(stream);
    SetupInfIndex = ReadI16(stream);
    DefaultFolder = ReadString(stream);
    Command = ReadString(stream);
    CommandParams = ReadString(stream);

    FolderCount = ReadI32(stream);
    // Each folder takes at least its 2-byte length, hence an item size of 2.
    CheckCount(stream, FolderCount, 2, "folder count");
    Folders.Clear();
    for (int32_t i = 0; i < FolderCount; ++i) Folders.Add(ReadFolder(stream));

    ProductCount = ReadI32(stream);
    CheckCount(stream, ProductCount, 2, "product count");
    ReadStrings(stream, ProductCount, RemoveProducts);

    UninstallFolderMask = ReadU32(stream);
    UninstallFolder = ReadString(stream);
    UninstallIcon = ReadString(stream);
    AfterUninstall = ReadString(stream);
    AfterUninstallParamString = ReadString(stream);

    // Component counts are 16-bit here, unlike the 32-bit folder and product counts.
    uint16_t componentCount = ReadU16(stream);
    CheckCount(stream, componentCount, 2, "component count");
    ReadStrings(stream, componentCount, Components);
    uint16_t listCount = ReadU16(stream);
    CheckCount(stream, listCount, 2, "component list line count");
    ReadStrings(stream, listCount, ComponentList);

    StampFileTimes = ReadU8(stream);
    FileTime = ReadF64(stream);
    CacheSetup = ReadU8(stream);
    // Cleared so that a package without a cache keeps no old values, because the two strings are
    // stored only when CacheSetup is non-zero.
    CachePath.clear();
    CacheKey.clear();
    if (CacheSetup != 0) {
        CachePath = ReadString(stream);
        CacheKey = ReadString(stream);
    }
}

void TSXHeaderSL::WriteExtension(TStream& stream) {
    // Counts are taken from the lists so that the written count matches the strings that follow.
    FolderCount = Folders.Count();
    ProductCount = RemoveProducts.Count();
    WriteI16(stream, TempFolderIndex);
    WriteI16(stream, SetupInfIndex);
    WriteString(stream, DefaultFolder);
    WriteString(stream, Command);
    WriteString(stream, CommandParams);
    WriteI32(stream, FolderCount);
    WriteStrings(stream, Folders);
    WriteI32(stream, ProductCount);
    WriteStrings(stream, RemoveProducts);
    WriteU32(stream, UninstallFolderMask);
    WriteString(stream, UninstallFolder);
    WriteString(stream, UninstallIcon);
    WriteString(stream, AfterUninstall);
    WriteString(stream, AfterUninstallParamString);
    WriteU16(stream, CheckedU16Count(Components, "components"));
    WriteStrings(stream, Components);
    WriteU16(stream, CheckedU16Count(ComponentList, "component list lines"));
    WriteStrings(stream, ComponentList);
    WriteU8(stream, StampFileTimes);
    WriteF64(stream, FileTime);
    WriteU8(stream, CacheSetup);
    if (CacheSetup != 0) {
        WriteString(stream, CachePath);
        WriteString(stream, CacheKey);
    }
}

void TSXHeaderSL::Clear() {
    Components.Clear();
    ComponentList.Clear();
    TSXHeader::Clear();
}

// --- Whole packages ----------------------------------------------------------

bool ParseEncodingMark(const void* data, size_t size, TTextEncoding& encoding) {
    // The mark must be exactly the bytes of kEncodingUtf8 with no terminator, and encoding is
    // changed only on a match.
    if (size != std::strlen(kEncodingUtf8) || std::memcmp(data, kEncodingUtf8, size) != 0) return false;
    encoding = TTextEncoding::Utf8;
    return true;
}

bool IsSafeFileName(const std::string& name) {
    // A colon would allow a drive or stream name.
    if (name.empty() || name.find(':') != std::string::npos || name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (true) {
        size_t end = name.find_first_of("\\/", start);
        std::string element = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Splits on both slash kinds: "a/b" passes, "\a" fails on its empty first element and
        // "a\..\b" fails on "..".
        if (element.empty() || element == "." || element == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

int64_t ReadPackage(TStream& stream, TSXHeaderSL& header, TStringList& texts) {
    try {
        header.Load(stream);
        texts.SetText(ReadString(stream));
    } catch (const EPackageError&) {
        throw;
    } catch (const EReadError&) {
        throw EPackageError("the package ends inside its header");
    }
    if (texts.Text().empty()) throw EPackageError("the texts block is empty");

    const int folders = header.Folders.Count();
    auto checkIndex = [](int64_t index, int64_t count, const std::string& what) {
        // -1 passes as well: with a count of 3, indexes -1 to 2 are accepted.
        if (index < -1 || index >= count)
            throw EPackageError(what + " " + std::to_string(index) + " points outside 0.." + std::to_string(count - 1));
    };
    checkIndex(header.TempFolderIndex, folders, "temporary folder index");
    checkIndex(header.SetupInfIndex, static_cast<int64_t>(header.Files.size()), "setup INF index");

    const bool enciphered = header.HasFlag(0, kFlag1PasswordProtected);
    if (enciphered && header.PasswordCheckLength == 0) throw EPackageError("password protected without a check block");
    int64_t total = 0;
    for (size_t i = 0; i < header.Files.size(); ++i) {
        const TFileInfo& info = *header.Files[i];
        const std::string record = "file record " + std::to_string(i);
        // Folder indexes are checked only when the package lists folders.
        if (folders > 0) checkIndex(info.FolderIndex, folders, record + ": folder index");
        // Enciphered data fills whole blocks with less than one block of padding: with 8-byte
        // blocks, CipherSize 13 needs a PackedSize of 16.
        if (enciphered && (info.CipherSize > info.PackedSize || info.PackedSize - info.CipherSize >= kCipherBlock ||
                           info.PackedSize % kCipherBlock != 0))
            throw EPackageError(record + ": packed size does not hold its enciphered data");
        total += info.PackedSize;
    }
    int64_t dataOffset = stream.Position();
    int64_t dataSize = stream.Size() - dataOffset;
    // The sum must equal the remaining bytes exactly, so both a cut package and trailing extra
    // bytes are refused.
    if (total != dataSize)
        throw EPackageError("the data area holds " + std::to_string(dataSize) + " bytes, the file table " +
                            std::to_string(total));
    return dataOffset;
}

void WritePackageHead(TStream& stream, TSXHeaderSL& header, const TStringList& texts) {
    // Writes the part that ReadPackage reads before the data area, in the same order.
    header.Write(stream);
    WriteString(stream, texts.Text());
}

}  // namespace sx
