// The encrypted file: a small password-protected container made of a plain
// header section and an enciphered data section, read or written
// sequentially with typed operations. The whole file is held in memory:
// Open reads it entirely, SelectDataSection deciphers the data section and
// checks the password, and Close of a created file enciphers the data section
// and writes the file in one go.
//
// File layout (integers 32-bit little-endian, signed):
//
//   offset 0      4 bytes  H, length of the header section
//   offset 4      H bytes  header section, plain
//   offset 4 + H  rest     data section, enciphered, a multiple of 8 bytes
//
// The data section before enciphering:
//
//   L bytes   the data written by the user
//   P bytes   zero padding, P = (8 - ((L + 20) mod 8)) mod 8
//   16 bytes  password block: the password's first 16 bytes, zero-filled
//   4 bytes   L
//
// It is enciphered as one Blowfish-CBC chain keyed with the password string,
// from an all-zero chaining value, in pieces of at most 4096 bytes. A data
// section of fewer than 24 bytes or not a multiple of 8, or whose stored L
// does not fit in it, is rejected as damaged ("Read error").
//
// A created file is written beside its old self and replaces it in one step
// at Close (base/ReplacementFile.h): until then, and whenever writing it
// fails, the old file stays as it was.
//
// Every failure raises one of the ECryptedFile* classes, whose message names
// the file. A failing Read, Write or SelectDataSection closes the file before
// it raises, so a file being written is flushed with what it holds so far.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "storage/ovBlowFish.h"
#include "storage/ovFIFO.h"

namespace sx {

class TReplacementFile;

class ECryptedFileError : public Exception {
public:
    explicit ECryptedFileError(const std::string& message) : Exception(message) {}
};

// "Encrypted file: <name>. Access is denied": the file is read-only, locked
// or its access is denied.
class ECryptedFileAccessDenied : public ECryptedFileError {
public:
    using ECryptedFileError::ECryptedFileError;
};

// "Encrypted file: <name>. Open error": missing, empty or too large a file.
class ECryptedFileOpenError : public ECryptedFileError {
public:
    using ECryptedFileError::ECryptedFileError;
};

// "Encrypted file: <name>. Password invalid".
class ECryptedFilePasswordInvalid : public ECryptedFileError {
public:
    using ECryptedFileError::ECryptedFileError;
};

// "Encrypted file: <name>. Read error": short or damaged file, reading past
// the end of a section, reading a file created for writing.
class ECryptedFileReadError : public ECryptedFileError {
public:
    using ECryptedFileError::ECryptedFileError;
};

// "Encrypted file: <name>. Write error": the file cannot be created or
// written, or a write to a file opened for reading.
class ECryptedFileWriteError : public ECryptedFileError {
public:
    using ECryptedFileError::ECryptedFileError;
};

// "Encrypted file: <name>. Section I/O error": no file open, or no section
// selected.
class ECryptedFileSectionIOError : public ECryptedFileError {
public:
    using ECryptedFileError::ECryptedFileError;
};

class TCryptedFile {
public:
    // Size of the password block and of the trailer that follows the data
    // (password block and length).
    static constexpr int32_t kPasswordBlockSize = 16;
    static constexpr int32_t kTrailerSize = kPasswordBlockSize + 4;
    // Largest piece enciphered or deciphered at a time.
    static constexpr int32_t kCryptPiece = 4096;

    // Stores name and password, remembers the file's attributes (-1 when it
    // does not exist) and keys the cipher. Nothing is opened.
    TCryptedFile(const std::string& fileName, const std::string& password);
    // Closes the file; an error while writing it is swallowed here, so call
    // Close explicitly to see it.
    ~TCryptedFile();
    TCryptedFile(const TCryptedFile&) = delete;
    TCryptedFile& operator=(const TCryptedFile&) = delete;

    // Opens the existing file with read and write access (so a read-only
    // file raises "Access is denied"), reads it whole and lets it go again. Every Open checks
    // the password again at the next SelectDataSection.
    void Open();
    // Starts a new file for writing, which replaces the old one at Close
    // (the old file is not touched before). A file that another program
    // holds without sharing raises "Access is denied"; a read-only one is
    // rewritten and stays read-only.
    void Create();
    // Selects the data section; on a file opened for reading the first call
    // deciphers it and checks the password.
    void SelectDataSection();
    // Selects the plain header section (this system writes it empty).
    void SelectHeaderSection();

    // Raw bytes at the current position of the selected section.
    void Read(void* buffer, int32_t count);
    void Write(const void* buffer, int32_t count);

    uint8_t ReadByte();
    void WriteByte(uint8_t value);
    int32_t ReadInteger();
    void WriteInteger(int32_t value);
    // A 32-bit length, then that many bytes; a length of 0 or less has
    // nothing after it and reads as the empty string.
    std::string ReadSizedString();
    void WriteSizedString(const std::string& text);

    // Finishes the file: a created file gets its header and enciphered data
    // section written and then takes the old file's place. The attributes
    // found at construction are restored. Raises ECryptedFileWriteError when
    // the file could not be written or put in place (the old file is then
    // untouched; the object is reset all the same). Does nothing when no file
    // is open.
    void Close();

    // Position in the selected section (bytes read or written). There is no
    // setter: the sections are queues that are only read or appended to.
    int32_t Position() const { return headerSelected_ ? headerPos_ : dataPos_; }

    bool IsOpen() const { return isOpen_; }
    const std::string& FileName() const { return fileName_; }
    // Length of the user data stored in the deciphered data section (0 until
    // it has been selected, and after Close).
    int32_t DataLength() const { return dataLength_; }
    // The bytes of P for L bytes of data.
    static int32_t PaddingFor(int32_t dataLength);

private:
    // Marks a file as opened or created, with no section selected.
    void BeginSession(int32_t fileSize, bool isNew);
    // Raises E with the file's message for what.
    template <class E>
    [[noreturn]] void Raise(const char* what) const;
    // Closes the file (an error of that close gives way to this one), then
    // raises E.
    template <class E>
    [[noreturn]] void CloseAndRaise(const char* what);
    // Enciphers or deciphers the whole data buffer in place as one chain.
    void CryptData(bool encrypt);
    // Writes header and enciphered data section of a created file; false
    // when the file could not be written.
    bool WriteFileContents();
    void ResetState();

    std::unique_ptr<TReplacementFile> replacement_;  // a created file
    TFIFOBuffer* current_ = nullptr;
    std::unique_ptr<TFIFOBuffer> header_;
    std::unique_ptr<TFIFOBuffer> data_;
    int32_t headerSize_ = 0;
    int32_t dataSize_ = 0;
    int32_t headerLength_ = 0;
    int32_t dataLength_ = 0;
    std::string fileName_;
    int32_t fileSize_ = 0;
    int32_t dataPos_ = 0;
    int32_t headerPos_ = 0;
    int32_t savedAttributes_ = -1;
    bool isOpen_ = false;
    bool isNew_ = false;
    bool headerSelected_ = false;
    bool sectionSelected_ = false;
    uint8_t passwordBlock_[kPasswordBlockSize];
    std::string password_;
    bool passwordChecked_ = false;
    std::unique_ptr<TBlowfish> cryptor_;
};

}  // namespace sx
