// The encrypted file (see ovCrypIO.h for the layout).
#include "crypt/ovCrypIO.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "base/ReplacementFile.h"

namespace sx {

namespace {

constexpr char kAccessDenied[] = "Access is denied";
constexpr char kOpenError[] = "Open error";
constexpr char kPasswordInvalid[] = "Password invalid";
constexpr char kReadError[] = "Read error";
constexpr char kWriteError[] = "Write error";
constexpr char kSectionIOError[] = "Section I/O error";

// Chunk sizes of the section buffers: small records are appended one field
// at a time, so chunks start at 4 KiB to keep the chunk list short.
constexpr uint32_t kMinimumChunk = 4096;
constexpr uint32_t kMaximumChunk = 65536;

std::unique_ptr<TFIFOBuffer> NewSectionBuffer() {
    return std::make_unique<TFIFOBuffer>(kMinimumChunk, TFIFOBuffer::kRelease, kMaximumChunk);
}

// The smallest data section: 4 bytes of padding for L = 0 and the trailer.
constexpr int32_t kMinimumDataSection = 24;

// A read-only stream over an open platform handle, for the FIFO buffer's
// block transfers while a file is read. It does not own the handle.
class THandleStream : public TStream {
public:
    explicit THandleStream(fs::Handle handle) : handle_(handle) {}
    int32_t Read(void* buffer, int32_t count) override {
        CheckCount(count);
        return fs::ReadFile(handle_, buffer, count);
    }
    int32_t Write(const void*, int32_t) override { throw EWriteError(); }
    int64_t Seek(int64_t offset, int origin) override {
        int64_t position = fs::SeekFile(handle_, offset, origin);
        if (position < 0) throw EReadError("Seek error");
        return position;
    }

private:
    fs::Handle handle_;
};

void PutInteger(uint8_t out[4], int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t GetInteger(const uint8_t in[4]) {
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | in[i];
    return static_cast<int32_t>(bits);
}

}  // namespace

TCryptedFile::TCryptedFile(const std::string& fileName, const std::string& password)
    : fileName_(fileName), password_(password), cryptor_(std::make_unique<TBlowfish>()) {
    uint32_t attributes = fs::GetAttributes(fileName);
    savedAttributes_ = attributes == fs::kInvalidAttributes ? -1 : static_cast<int32_t>(attributes);
    PasswordToKeyBlock(password, passwordBlock_);
    cryptor_->SetKey(password);
}

TCryptedFile::~TCryptedFile() {
    try {
        Close();
    } catch (const std::exception&) {
        // A destructor cannot report it; callers that care call Close.
    }
}

template <class E>
void TCryptedFile::Raise(const char* what) const {
    throw E("Encrypted file: " + fileName_ + ". " + what);
}

template <class E>
void TCryptedFile::CloseAndRaise(const char* what) {
    try {
        Close();
    } catch (const ECryptedFileError&) {
        // The error that made us close is the one to report.
    }
    Raise<E>(what);
}

int32_t TCryptedFile::PaddingFor(int32_t dataLength) {
    return static_cast<int32_t>((8 - ((static_cast<int64_t>(dataLength) + kTrailerSize) % 8)) % 8);
}

void TCryptedFile::Open() {
    if (isOpen_) Close();

    fs::OpenFailure why = fs::OpenFailure::None;
    fs::Handle handle = fs::OpenSharedFile(fileName_, fs::OpenMode::ReadWrite, &why);
    if (handle == fs::kInvalidHandle) {
        if (why == fs::OpenFailure::AccessDenied) Raise<ECryptedFileAccessDenied>(kAccessDenied);
        Raise<ECryptedFileOpenError>(kOpenError);
    }

    // Every failure below closes the handle and leaves the object closed.
    auto fail = [&](auto raise) {
        fs::CloseFile(handle);
        header_.reset();
        data_.reset();
        raise();
    };

    int64_t size = fs::SeekFile(handle, 0, kFromEnd);
    if (size <= 0 || size > INT32_MAX || fs::SeekFile(handle, 0, kFromBeginning) != 0)
        fail([this] { Raise<ECryptedFileOpenError>(kOpenError); });
    auto readError = [this] { Raise<ECryptedFileReadError>(kReadError); };

    uint8_t field[4];
    if (fs::ReadFile(handle, field, 4) != 4) fail(readError);
    int32_t headerSize = GetInteger(field);
    // The header section must fit in what follows the length field.
    if (headerSize < 0 || headerSize > size - 4) fail(readError);
    int32_t dataSize = static_cast<int32_t>(size - 4 - headerSize);

    THandleStream stream(handle);
    try {
        header_ = NewSectionBuffer();
        if (header_->LoadFromFile(stream, headerSize) != headerSize) fail(readError);
        data_ = NewSectionBuffer();
        if (data_->LoadFromFile(stream, dataSize) != dataSize) fail(readError);
    } catch (const ECryptedFileError&) {
        throw;
    } catch (const std::exception&) {
        fail(readError);
    }

    headerSize_ = headerSize;
    dataSize_ = dataSize;
    // Everything is in memory now: the file is let go at once, so that a
    // writer can replace it while this object is still being read.
    fs::CloseFile(handle);
    BeginSession(static_cast<int32_t>(size), false);
    passwordChecked_ = false;  // this file's section is yet to be checked
}

void TCryptedFile::Create() {
    if (isOpen_) Close();

    fs::OpenFailure why = fs::OpenFailure::None;
    // The file is written beside its old self and replaces it at Close, so
    // the old file stays whole until the new one is. One that another
    // program holds without sharing is refused now, as a truncating create
    // would be; a read-only one is rewritten and stays read-only.
    bool readOnly = savedAttributes_ >= 0 && (savedAttributes_ & fs::kAttrReadOnly);
    if (fs::FileExists(fileName_) && !readOnly) {
        fs::Handle probe = fs::OpenSharedFile(fileName_, fs::OpenMode::ReadWrite, &why);
        if (probe == fs::kInvalidHandle && why == fs::OpenFailure::AccessDenied)
            Raise<ECryptedFileAccessDenied>(kAccessDenied);
        fs::CloseFile(probe);
    }
    replacement_ = TReplacementFile::TryCreate(fileName_, &why);
    if (!replacement_) {
        if (why == fs::OpenFailure::AccessDenied) Raise<ECryptedFileAccessDenied>(kAccessDenied);
        Raise<ECryptedFileWriteError>(kWriteError);
    }
    header_ = NewSectionBuffer();
    data_ = NewSectionBuffer();
    headerSize_ = 0;
    dataSize_ = 0;
    BeginSession(0, true);
}

void TCryptedFile::BeginSession(int32_t fileSize, bool isNew) {
    fileSize_ = fileSize;
    headerLength_ = 0;
    dataLength_ = 0;
    dataPos_ = 0;
    headerPos_ = 0;
    current_ = nullptr;
    isOpen_ = true;
    sectionSelected_ = false;
    headerSelected_ = false;
    isNew_ = isNew;
}

void TCryptedFile::CryptData(bool encrypt) {
    static const uint8_t kZeroChain[8] = {};
    cryptor_->SetIV(kZeroChain);
    uint8_t piece[kCryptPiece];
    // Each piece is taken from the front and appended at the back, so one
    // full pass brings the bytes back into their order.
    int32_t remaining = data_->Count();
    while (remaining > 0) {
        int32_t length = std::min(remaining, kCryptPiece);
        data_->Read(piece, length);
        cryptor_->CryptBuffer(piece, length, encrypt);
        data_->Write(piece, length);
        remaining -= length;
    }
}

void TCryptedFile::SelectDataSection() {
    if (!isOpen_) Raise<ECryptedFileSectionIOError>(kSectionIOError);

    if (!isNew_ && !passwordChecked_) {
        passwordChecked_ = true;
        // Only a damaged file has a section that cannot hold the trailer or
        // that is not made of whole cipher blocks.
        if (dataSize_ < kMinimumDataSection || dataSize_ % 8 != 0)
            CloseAndRaise<ECryptedFileReadError>(kReadError);
        CryptData(false);

        uint8_t stored[kPasswordBlockSize];
        uint8_t length[4];
        data_->Peek(dataSize_ - kTrailerSize, stored, kPasswordBlockSize);
        data_->Peek(dataSize_ - 4, length, 4);
        if (std::memcmp(stored, passwordBlock_, kPasswordBlockSize) != 0)
            CloseAndRaise<ECryptedFilePasswordInvalid>(kPasswordInvalid);
        dataLength_ = GetInteger(length);
        // The stored length must leave room for the trailer: reads are
        // bounded by it.
        if (dataLength_ < 0 || dataLength_ > dataSize_ - kTrailerSize)
            CloseAndRaise<ECryptedFileReadError>(kReadError);
    }

    current_ = data_.get();
    headerSelected_ = false;
    sectionSelected_ = true;
}

void TCryptedFile::SelectHeaderSection() {
    if (!isOpen_) Raise<ECryptedFileSectionIOError>(kSectionIOError);
    current_ = header_.get();
    headerSelected_ = true;
    sectionSelected_ = true;
}

void TCryptedFile::Read(void* buffer, int32_t count) {
    if (isNew_ || !isOpen_) CloseAndRaise<ECryptedFileReadError>(kReadError);
    if (!sectionSelected_) CloseAndRaise<ECryptedFileSectionIOError>(kSectionIOError);
    int32_t& position = headerSelected_ ? headerPos_ : dataPos_;
    int32_t length = headerSelected_ ? headerSize_ : dataLength_;
    if (count < 0 || static_cast<int64_t>(position) + count > length)
        CloseAndRaise<ECryptedFileReadError>(kReadError);
    current_->Read(buffer, count);
    position += count;
}

void TCryptedFile::Write(const void* buffer, int32_t count) {
    if (!isNew_ || !isOpen_) CloseAndRaise<ECryptedFileWriteError>(kWriteError);
    if (!sectionSelected_) CloseAndRaise<ECryptedFileSectionIOError>(kSectionIOError);
    int32_t& position = headerSelected_ ? headerPos_ : dataPos_;
    // Header, data, padding and trailer must stay within 32-bit sizes.
    if (count < 0 || static_cast<int64_t>(position) + count > INT32_MAX - 4 - kTrailerSize - 7)
        CloseAndRaise<ECryptedFileWriteError>(kWriteError);
    current_->Write(buffer, count);
    position += count;
}

uint8_t TCryptedFile::ReadByte() {
    uint8_t value = 0;
    Read(&value, 1);
    return value;
}

void TCryptedFile::WriteByte(uint8_t value) { Write(&value, 1); }

int32_t TCryptedFile::ReadInteger() {
    uint8_t field[4];
    Read(field, 4);
    return GetInteger(field);
}

void TCryptedFile::WriteInteger(int32_t value) {
    uint8_t field[4];
    PutInteger(field, value);
    Write(field, 4);
}

std::string TCryptedFile::ReadSizedString() {
    int32_t length = ReadInteger();
    if (length <= 0) return std::string();
    // Bound the length by the section before allocating for it.
    int32_t limit = headerSelected_ ? headerSize_ : dataLength_;
    if (static_cast<int64_t>(Position()) + length > limit) CloseAndRaise<ECryptedFileReadError>(kReadError);
    std::string text(static_cast<size_t>(length), '\0');
    Read(&text[0], length);
    return text;
}

void TCryptedFile::WriteSizedString(const std::string& text) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) CloseAndRaise<ECryptedFileWriteError>(kWriteError);
    int32_t length = static_cast<int32_t>(text.size());
    WriteInteger(length);
    if (length > 0) Write(text.data(), length);
}

bool TCryptedFile::WriteFileContents() {
    TStream& stream = *replacement_;
    try {
        headerLength_ = headerPos_;
        uint8_t field[4];
        PutInteger(field, headerLength_);
        stream.WriteBuffer(field, 4);
        header_->SaveToFile(stream, header_->Count());

        dataLength_ = dataPos_;
        static const uint8_t kZeros[8] = {};
        data_->Write(kZeros, PaddingFor(dataLength_));
        data_->Write(passwordBlock_, kPasswordBlockSize);
        PutInteger(field, dataLength_);
        data_->Write(field, 4);
        CryptData(true);
        data_->SaveToFile(stream, data_->Count());
        replacement_->Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TCryptedFile::Close() {
    if (!isOpen_) return;
    bool written = isNew_ ? WriteFileContents() : true;
    replacement_.reset();  // an uncommitted new file is deleted; the old one stays
    if (savedAttributes_ >= 0) fs::SetAttributes(fileName_, static_cast<uint32_t>(savedAttributes_));
    ResetState();
    if (!written) Raise<ECryptedFileWriteError>(kWriteError);
}

void TCryptedFile::ResetState() {
    current_ = nullptr;
    header_.reset();
    data_.reset();
    headerSize_ = 0;
    dataSize_ = 0;
    headerLength_ = 0;
    dataLength_ = 0;
    fileSize_ = 0;
    dataPos_ = 0;
    headerPos_ = 0;
    isOpen_ = false;
    isNew_ = false;
    headerSelected_ = false;
    sectionSelected_ = false;
}

}  // namespace sx
