/*
 * Implements the container: little-endian access to the fixed-offset fields of the 200-byte header
 * and the 145-byte entries, the scrambled directory after the data area, and TovFileStg.
 * TovFileStg opens a file, reads the header and then the directory, checks the password, and
 * extracts entries through TPipedFile objects. It owns these objects, and each sits on a connected
 * stream over its file. Compact copies the live regions into a temporary file beside the container
 * and swaps it in. The Stg* entry points accept only handles held in a global set guarded by a
 * spin lock.
 */
#include "storage/ovsMain.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

#include "base/FileSystem.h"
#include "install/ovUtils.h"
#include "storage/ovBlowFish.h"
#include "storage/ovsPipe.h"

namespace sx {

namespace {

// Low byte first: the bytes 0x34 0x12 give 0x1234.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Header field offsets.
constexpr int kSignatureAt = 0;
constexpr int kVersionAt = 168;
constexpr int kFlagsAt = 170;
constexpr int kVerifierAt = 172;
constexpr int kDataSizeAt = 192;
constexpr int kRegionHeaderSizeAt = 196;

// Entry field offsets.
constexpr int kIdAt = 65;
constexpr int kPositionAt = 69;
constexpr int kField73At = 73;
constexpr int kStoredSizeAt = 77;
constexpr int kField81At = 81;
constexpr int kAttributesAt = 83;
constexpr int kValueAAt = 85;
constexpr int kValueBAt = 93;
constexpr int kValueCAt = 101;
// Bytes 0-143 of an entry are scrambled, byte 144 is stored as it is.
constexpr int32_t kScrambledEntryBytes = 144;

// The live container objects, so that entry points can tell a handle from
// anything else.
std::set<const TovFileStg*> gHandles;

// Guards gHandles for callers on several threads. The table is held for one
// lookup or change at a time, so waiting by spinning costs nothing, and the
// Windows programs need no thread library for it.
std::atomic_flag gHandlesBusy = ATOMIC_FLAG_INIT;

// Holds the spin flag from construction to destruction, so an early return or an exception still
// releases it.
class THandlesLock {
public:
    THandlesLock() {
        while (gHandlesBusy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~THandlesLock() { gHandlesBusy.clear(std::memory_order_release); }
    THandlesLock(const THandlesLock&) = delete;
    THandlesLock& operator=(const THandlesLock&) = delete;
};

// The folder of a file name with its separator; the current folder for a
// bare name. Temporary copies go there so that a rename can replace the file.
std::string FolderOf(const std::string& fileName) {
    // Any of backslash, slash or drive colon ends the folder part, which is returned with that
    // separator; "C:\\a\\b.ovs" gives "C:\\a\\".
    size_t last = fileName.find_last_of("\\/:");
    if (last == std::string::npos) {
        std::string current = fs::CurrentDir();
        if (!current.empty() && current.back() != '\\' && current.back() != fs::NativeSeparator())
            current += fs::NativeSeparator();
        return current;
    }
    return fileName.substr(0, last + 1);
}

// A handle counts only while it is in the set, so a pointer that StgClose has already removed is
// rejected.
bool ValidHandle(TStgHandle handle) {
    THandlesLock lock;
    return handle != nullptr && gHandles.count(handle) != 0;
}

}  // namespace

// The source filter always counts as one. With no flags this gives kHeaderBase + 8, and with zip
// and Blowfish it gives kHeaderBase + 24.
uint32_t RegionHeaderSizeOf(uint8_t pipelineFlags) {
    uint32_t filters = 1;
    for (uint8_t bit : {kPipeZip, kPipeBlowFish, kPipeXORScrambler})
        if (pipelineFlags & bit) ++filters;
    return TPipeline::kHeaderBase + 8 * filters;
}

// Header bits and pipe bits differ: header flags 0x0C (zip and XOR) become pipe flags 0x05. The
// password and compact bits are dropped.
uint8_t PipelineFlagsOf(uint16_t headerFlags) {
    uint8_t flags = 0;
    if (headerFlags & kStgFlagZip) flags |= kPipeZip;
    if (headerFlags & kStgFlagXOR) flags |= kPipeXORScrambler;
    if (headerFlags & kStgFlagBlowFish) flags |= kPipeBlowFish;
    return flags;
}

// --- TStgHeader ---------------------------------------------------------------

uint16_t TStgHeader::Signature() const { return GetU16(bytes + kSignatureAt); }
void TStgHeader::SetSignature(uint16_t value) { PutU16(bytes + kSignatureAt, value); }
uint16_t TStgHeader::Version() const { return GetU16(bytes + kVersionAt); }
void TStgHeader::SetVersion(uint16_t value) { PutU16(bytes + kVersionAt, value); }
uint16_t TStgHeader::Flags() const { return GetU16(bytes + kFlagsAt); }
void TStgHeader::SetFlags(uint16_t value) { PutU16(bytes + kFlagsAt, value); }
void TStgHeader::SetVerifier(const uint8_t verifier[16]) { std::memcpy(bytes + kVerifierAt, verifier, 16); }
uint32_t TStgHeader::DataSize() const { return GetU32(bytes + kDataSizeAt); }
void TStgHeader::SetDataSize(uint32_t value) { PutU32(bytes + kDataSizeAt, value); }
uint32_t TStgHeader::RegionHeaderSize() const { return GetU32(bytes + kRegionHeaderSizeAt); }
void TStgHeader::SetRegionHeaderSize(uint32_t value) { PutU32(bytes + kRegionHeaderSizeAt, value); }

int64_t TStgHeader::HeaderSize() const {
    // Versions other than 0x101 always take the fixed 200 bytes, whatever the extension length
    // holds; with E = 10 a 0x101 header is 214 bytes.
    return Version() == kStgVersion101 ? 204 + static_cast<int64_t>(extensionLength) : kSize;
}

void TStgHeader::Read(TStream& stream) {
    int64_t position = stream.Position();
    // The header always starts at 0; the caller's position is put back at the end.
    stream.SetPosition(0);
    stream.ReadBuffer(bytes, kSize);
    if (Version() == kStgVersion100) extensionLength = 0;
    if (Version() == kStgVersion101) {
        uint8_t length[4];
        stream.ReadBuffer(length, 4);
        // The check allows at most the bytes after offset 204. In a 300-byte file E may be 0 to
        // 96.
        int32_t e = static_cast<int32_t>(GetU32(length));
        // A negative length would put the data area inside the header, a
        // length beyond the file cannot be real: both are unreadable headers.
        if (e < 0 || e > stream.Size() - 204) throw EReadError("Container extension block is damaged");
        extensionLength = e;
        extension.assign(static_cast<size_t>(e), 0);
        if (e > 0) stream.ReadBuffer(extension.data(), e);
    }
    stream.SetPosition(position);
}

void TStgHeader::Write(TStream& stream) const {
    int64_t position = stream.Position();
    stream.SetPosition(0);
    stream.WriteBuffer(bytes, kSize);
    // Only version 0x101 writes the length and extension, matching what Read consumes, so a round
    // trip keeps the data area at the same offset.
    if (Version() == kStgVersion101) {
        uint8_t length[4];
        PutU32(length, static_cast<uint32_t>(extensionLength));
        stream.WriteBuffer(length, 4);
        if (extensionLength > 0) {
            // The vector must hold exactly extensionLength bytes, or the written header would not
            // match HeaderSize.
            if (extension.size() != static_cast<size_t>(extensionLength))
                throw EWriteError("Container extension block does not match its length");
            stream.WriteBuffer(extension.data(), extensionLength);
        }
    }
    stream.SetPosition(position);
}

void MakePasswordVerifier(const std::string& password, uint8_t verifier[16]) {
    // At most 16 characters are used. They are zero-padded to 16 bytes and enciphered under the
    // same characters; VerifyPassword deciphers and compares.
    std::string key = password.substr(0, 16);
    std::memset(verifier, 0, 16);
    std::memcpy(verifier, key.data(), key.size());
    EncryptBuffer(verifier, 16, key);
}

// --- TStgEntry ----------------------------------------------------------------

std::string TStgEntry::Name() const {
    // The length byte is clamped, so a damaged byte of 200 still reads only 64 characters.
    size_t length = std::min<size_t>(bytes[0], kMaxName);
    return std::string(reinterpret_cast<const char*>(bytes + 1), length);
}

void TStgEntry::SetName(const std::string& name) {
    size_t length = std::min<size_t>(name.size(), kMaxName);
    // The whole name area is zeroed first, so a shorter name leaves no old characters behind.
    std::memset(bytes, 0, 1 + kMaxName);
    bytes[0] = static_cast<uint8_t>(length);
    std::memcpy(bytes + 1, name.data(), length);
}

uint32_t TStgEntry::Id() const { return GetU32(bytes + kIdAt); }
void TStgEntry::SetId(uint32_t value) { PutU32(bytes + kIdAt, value); }
uint32_t TStgEntry::Position() const { return GetU32(bytes + kPositionAt); }
void TStgEntry::SetPosition(uint32_t value) { PutU32(bytes + kPositionAt, value); }
uint32_t TStgEntry::StoredSize() const { return GetU32(bytes + kStoredSizeAt); }
void TStgEntry::SetStoredSize(uint32_t value) { PutU32(bytes + kStoredSizeAt, value); }
uint16_t TStgEntry::Attributes() const { return GetU16(bytes + kAttributesAt); }
void TStgEntry::SetAttributes(uint16_t value) { PutU16(bytes + kAttributesAt, value); }

// Mirrors ReadDirectory: the count as one 4-byte buffer, then each entry as its own buffer. Each
// entry is scrambled in a copy so the in-memory entries stay plain; the stream position is
// restored.
void WriteStgDirectory(TStream& stream, int64_t offset, const TStringList& directory) {
    TXORScrambler scrambler;
    int64_t position = stream.Position();
    stream.SetPosition(offset);
    uint8_t count[4];
    PutU32(count, static_cast<uint32_t>(directory.Count()));
    scrambler.Scramble(count, 4);
    stream.WriteBuffer(count, 4);
    for (int i = 0; i < directory.Count(); ++i) {
        const auto* entry = static_cast<const TStgEntry*>(directory.Objects(i));
        uint8_t copy[TStgEntry::kSize];
        std::memcpy(copy, entry->bytes, sizeof copy);
        scrambler.Scramble(copy, kScrambledEntryBytes);
        stream.WriteBuffer(copy, sizeof copy);
    }
    stream.SetPosition(position);
}

// --- TovFileStg ---------------------------------------------------------------

TovFileStg::TovFileStg() = default;

// Close may throw from closing open entries; the destructor swallows that so the directory is
// still cleared.
TovFileStg::~TovFileStg() {
    try {
        Close();
    } catch (...) {
    }
    ClearDirectory();
}

const TStgEntry& TovFileStg::Entry(int32_t index) const {
    return *static_cast<const TStgEntry*>(directory_.Objects(index));
}

uint16_t TovFileStg::Open(const std::string& fileName, const std::string& password) {
    if (open_) return kStgAlreadyOpen;
    // Stored cut to 16 characters, the same cut the verifier and the cipher filters get.
    password_ = password.substr(0, 16);
    fileName_ = fileName;
    file_ = std::make_unique<TFileStream>(fileName, fs::OpenMode::ReadWrite);
    // Set before reading so that each failure path below can use Close to drop the file.
    open_ = true;
    try {
        ReadFileHeader(*file_);
        // Version 0x100 files have no signature to test.
        if (header_.Version() >= kStgVersion101 && header_.Signature() != kStgSignature) {
            Close();
            return kStgBadHeader;
        }
        pipelineFlags_ = PipelineFlagsOf(header_.Flags());
        ReadDirectory();
    } catch (const Exception&) {
        Close();
        return kStgBadHeader;
    }
    if ((header_.Flags() & kStgFlagPassword) && !VerifyPassword(header_.Verifier(), password_)) {
        Close();
        return kStgWrongPassword;
    }
    // Compact reopens the file through this method with compacted_ set, so this branch runs once
    // per object.
    if ((header_.Flags() & kStgFlagCompact) && !compacted_) return Compact();
    return kStgOk;
}

// Open entries are dropped before the file, since their connected streams work on *file_.
uint16_t TovFileStg::Close() {
    if (open_) {
        header_.extension.clear();
        openEntries_.clear();
        file_.reset();
        // Stamps the modification time only when WriteDirectory ran while the container was open.
        if (directoryRewritten_) fs::SetFileModifiedNow(fileName_);
    }
    open_ = false;
    return kStgOk;
}

void TovFileStg::ReadDirectory() {
    ClearDirectory();
    TXORScrambler scrambler;
    int64_t position = file_->Position();
    const int64_t offset = DirectoryOffset();
    const int64_t fileSize = file_->Size();
    // The 4-byte count must fit before the end of the file.
    if (offset + 4 > fileSize) throw EReadError("Container directory lies beyond the end of the file");
    file_->SetPosition(offset);
    uint8_t countBytes[4];
    file_->ReadBuffer(countBytes, 4);
    scrambler.Unscramble(countBytes, 4);
    const int32_t count = static_cast<int32_t>(GetU32(countBytes));
    // A count of zero or below leaves the directory empty.
    if (count > 0) {
        // Check the count against the file before allocating anything.
        if (count > (fileSize - offset - 4) / TStgEntry::kSize)
            throw EReadError("Container directory count exceeds the file");
        for (int32_t i = 0; i < count; ++i) {
            auto entry = std::make_shared<TStgEntry>();
            file_->ReadBuffer(entry->bytes, TStgEntry::kSize);
            // Only the first 144 bytes are unscrambled; byte 144 is read as stored.
            scrambler.Unscramble(entry->bytes, kScrambledEntryBytes);
            directory_.AddObject(entry->Name(), entry);
        }
    }
    file_->SetPosition(position);
}

void TovFileStg::WriteDirectory(TStream& stream) {
    // The flag makes Close update the file's modification time.
    directoryRewritten_ = true;
    // The offset follows the current data size, so Compact must set the new size before calling
    // this.
    WriteStgDirectory(stream, DirectoryOffset(), directory_);
}

bool TovFileStg::VerifyPassword(const uint8_t verifier[16], const std::string& password) {
    const std::string key = password.substr(0, 16);
    uint8_t copy[16];
    std::memcpy(copy, verifier, sizeof copy);
    DecryptBuffer(copy, sizeof copy, key);
    size_t length = 0;
    while (length < sizeof copy && copy[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(copy), length) == key;
}

int32_t TovFileStg::FindEntryById(uint32_t id) const {
    // Returns the first entry with that ID; later entries with the same ID are reached only
    // through an index.
    for (int32_t i = 0; i < directory_.Count(); ++i)
        if (Entry(i).Id() == id) return i;
    return -1;
}

int32_t TovFileStg::FindMatch(const TStgSearchPattern* pattern, int32_t start) const {
    for (int32_t i = std::max(start, 0); i < directory_.Count(); ++i) {
        // A null pattern matches every entry, deleted ones included.
        if (!pattern) return i;
        const TStgEntry& entry = Entry(i);
        bool nameMatches = pattern->name.empty() || SameText(pattern->name, entry.Name());
        // A mask of 0 matches nothing, since the attributes must share a bit with it.
        if (nameMatches && (entry.Attributes() & pattern->attributeMask) != 0) return i;
    }
    return -1;
}

TPipedFile& TovFileStg::OpenEntryFile(uint8_t mode, int64_t position) {
    if (!file_) throw EAbort();
    auto stream = std::make_unique<TConnectedStream>(*file_, position);
    // If this constructor throws, the unique_ptr still frees the stream; ownership is handed over
    // only after it succeeds.
    auto piped = std::make_unique<TPipedFile>(this, password_, true, pipelineFlags_, stream.get());
    stream.release();  // the piped file owns it now
    TPipedFile& result = *piped;
    openEntries_.push_back(std::move(piped));
    // The header's region header size is taken from the pipeline just built.
    header_.SetRegionHeaderSize(result.DataOffset());
    result.Open(mode == kPipeModeRead ? kPipeModeRead : kPipeModeWrite);
    return result;
}

void TovFileStg::CloseEntryFile(TPipedFile& file) {
    auto found = std::find_if(openEntries_.begin(), openEntries_.end(),
                              [&](const std::unique_ptr<TPipedFile>& p) { return p.get() == &file; });
    // Erasing destroys the piped file, which closes it and frees its stream; a file not in the
    // list is ignored.
    if (found != openEntries_.end()) openEntries_.erase(found);
}

uint16_t TovFileStg::ExtractAt(int32_t index, TStream* destination, const std::string* targetFileName) {
    TPipedFile* piped = nullptr;
    uint16_t code = kStgOk;
    try {
        // Entries are extracted by their position, whatever their deleted mark says.
        piped = &OpenEntryFile(kPipeModeRead, Entry(index).Position());
        if (destination)
            piped->ExtractTo(*destination);
        else
            piped->ExtractToFile(*targetFileName);
    } catch (const std::exception&) {
        // Any std::exception from opening or extracting becomes kStgExtractFailed; other exception
        // types pass on.
        code = kStgExtractFailed;
    }
    // Closed on both paths so the region's stream does not stay open on the container file.
    if (piped) CloseEntryFile(*piped);
    return code;
}

uint16_t TovFileStg::ExtractEntry(uint32_t id, const std::string& targetFileName) {
    int32_t index = FindEntryById(id);
    return index < 0 ? kStgNoSuchId : ExtractAt(index, nullptr, &targetFileName);
}

uint16_t TovFileStg::ExtractEntryTo(uint32_t id, TStream& destination) {
    int32_t index = FindEntryById(id);
    return index < 0 ? kStgNoSuchId : ExtractAt(index, &destination, nullptr);
}

uint16_t TovFileStg::ExtractIndex(int32_t index, const std::string& targetFileName) {
    // An index out of range gives the same code as an unknown ID.
    if (!open_ || index < 0 || index >= directory_.Count()) return kStgNoSuchId;
    return ExtractAt(index, nullptr, &targetFileName);
}

int64_t TovFileStg::PlainSize(int32_t index) {
    if (!open_ || index < 0 || index >= directory_.Count()) return -1;
    TPipedFile* piped = nullptr;
    int64_t size = -1;
    try {
        piped = &OpenEntryFile(kPipeModeRead, Entry(index).Position());
        // Opening for reading makes the pipeline read the region headers, so GetSize reports the
        // plain length.
        size = piped->GetSize();
    } catch (const std::exception&) {
    }
    if (piped) CloseEntryFile(*piped);
    // Stays -1 when opening the region failed.
    return size;
}

uint16_t TovFileStg::DeleteEntry(const std::string& name) {
    if (!open_) return kStgInvalidHandle;
    for (int32_t i = 0; i < directory_.Count(); ++i) {
        auto* entry = static_cast<TStgEntry*>(directory_.Objects(i));
        if (!entry->Deleted() && SameText(entry->Name(), name)) {
            // Only the mark is set; the region keeps its bytes in the data area until Compact
            // drops them.
            entry->SetAttributes(entry->Attributes() | TStgEntry::kDeleted);
            // The directory is rewritten at once, so the mark is kept even if the container is
            // never compacted.
            WriteDirectory(*file_);
            return kStgOk;
        }
    }
    return kStgNoMatch;
}

uint16_t TovFileStg::Compact() {
    if (!open_) return kStgInvalidHandle;
    // The region header size follows from the filters; a damaged header
    // field must not make the copies below cut regions short.
    header_.SetRegionHeaderSize(RegionHeaderSizeOf(pipelineFlags_));
    // 1. Drop the deleted entries; total the regions of the others.
    uint64_t total = 0;
    // Deleting from the back keeps the indices of the entries not yet visited valid.
    for (int32_t i = directory_.Count() - 1; i >= 0; --i)
        if (Entry(i).Deleted()) directory_.Delete(i);
    // Each region counts its header and its stored bytes. With stored sizes 100 and 50 and a
    // 26-byte region header the total is 276.
    for (int32_t i = 0; i < directory_.Count(); ++i)
        total += static_cast<uint64_t>(Entry(i).StoredSize()) + header_.RegionHeaderSize();
    // 2. Nothing to do when the live regions fill the data area.
    if (total == header_.DataSize()) return kStgOk;
    // The data size field holds 32 bits, so a larger total cannot come from a real directory.
    if (total > 0xFFFFFFFFull) throw EReadError("Container directory is damaged");
    // 3. Rewrite into a temporary file beside the container.
    header_.SetDataSize(static_cast<uint32_t>(total));
    tempFileName_ = MakeTempFileName(FolderOf(fileName_));
    try {
        TFileStream temp(tempFileName_, fs::OpenMode::Create);
        WriteFileHeader(temp);
        temp.SetPosition(HeaderSize());
        const uint32_t regionHeader = header_.RegionHeaderSize();
        for (int32_t i = 0; i < directory_.Count(); ++i) {
            auto* entry = static_cast<TStgEntry*>(directory_.Objects(i));
            int64_t newPosition = temp.Position();
            // Entry positions hold 32 bits, so a region starting beyond that cannot be recorded.
            if (newPosition > 0xFFFFFFFFll) throw EWriteError("Container too large");
            CopyStreamData(*file_, temp, entry->Position(), -1,
                           static_cast<int64_t>(regionHeader) + entry->StoredSize());
            // Updated as each region is copied. WriteDirectory below then stores the new offsets
            // in the copy.
            entry->SetPosition(static_cast<uint32_t>(newPosition));
        }
        WriteDirectory(temp);
    } catch (...) {
        // Both files are closed on the way out; the half-written copy goes.
        Close();
        fs::RemoveFile(tempFileName_);
        throw;
    }
    // Closes the original so it can be removed and replaced.
    Close();
    // Replace the container by the compacted copy and open that.
    if (!fs::RemoveFile(fileName_) || !fs::RenameFile(tempFileName_, fileName_)) {
        fs::RemoveFile(tempFileName_);
        throw EFileError("Cannot replace \"" + fileName_ + "\" by its compacted copy");
    }
    compacted_ = true;
    // Reopens the compacted file with the saved password; compacted_ keeps Open from compacting
    // again.
    return Open(fileName_, password_);
}

// --- Entry points -------------------------------------------------------------

uint16_t StgOpen(const char* fileName, const char* password, TStgHandle* handle) {
    // Cleared first so every failing return leaves the caller an empty handle.
    if (handle) *handle = nullptr;
    if (!fileName || !fs::FileExists(fileName)) return kStgFileNotFound;
    auto storage = std::make_unique<TovFileStg>();
    uint16_t code = storage->Open(fileName, password ? password : "");
    if (code != kStgOk) return code;
    THandlesLock lock;
    gHandles.insert(storage.get());
    // Without a place for the handle, the opened object is taken out of the set again and
    // destroyed when storage goes out of scope.
    if (handle)
        *handle = storage.release();
    else
        gHandles.erase(storage.get());
    return kStgOk;
}

uint16_t StgClose(TStgHandle handle) {
    if (!ValidHandle(handle)) return kStgInvalidHandle;
    {
        THandlesLock lock;
        // Removed from the set before it is deleted, so ValidHandle rejects the pointer from here
        // on.
        gHandles.erase(handle);
    }
    handle->Close();
    delete handle;
    return kStgOk;
}

uint16_t StgFindFirst(TStgHandle handle, const TStgSearchPattern* pattern, TStgSearchRec* record) {
    if (!ValidHandle(handle) || !record) return kStgInvalidHandle;
    // A new search replaces any earlier one in the record.
    record->search = std::make_unique<TStgSearch>();
    // The pattern is copied, so the caller's pattern need not outlive the search.
    if (pattern) record->search->pattern = std::make_unique<TStgSearchPattern>(*pattern);
    int32_t index = handle->FindMatch(record->search->pattern.get(), 0);
    // On no match the search stays in the record with index -1, and the other fields keep their
    // old values.
    if (index < 0) return kStgNoMatch;
    record->search->index = index;
    const TStgEntry& entry = handle->Entry(index);
    record->name = entry.Name();
    record->id = entry.Id();
    record->attributes = entry.Attributes();
    record->field81 = GetU16(entry.bytes + kField81At);
    record->field73 = GetU32(entry.bytes + kField73At);
    record->storedSize = entry.StoredSize();
    std::memcpy(record->valueB, entry.bytes + kValueBAt, 8);
    std::memcpy(record->valueA, entry.bytes + kValueAAt, 8);
    std::memcpy(record->valueC, entry.bytes + kValueCAt, 8);
    return kStgOk;
}

uint16_t StgFindClose(TStgHandle handle, TStgSearchRec* record) {
    if (!ValidHandle(handle)) return kStgInvalidHandle;
    // Frees the search state only; the filled fields stay.
    if (record) record->search.reset();
    return kStgOk;
}

uint16_t StgExtractFile(TStgHandle handle, uint32_t id, const char* targetFileName, uint32_t) {
    if (!ValidHandle(handle)) return kStgInvalidHandle;
    // A null target name is reported as a failed extraction.
    if (!targetFileName) return kStgExtractFailed;
    return handle->ExtractEntry(id, targetFileName);
}

}  // namespace sx
