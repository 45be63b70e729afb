// The storage container of component packages: a file of a 200-byte header,
// an optional extension block, one pipeline region per stored file and a
// scrambled directory of fixed 145-byte entries. All integers little-endian.
//
//   0        200  header (TStgHeader)
//   200      4    extension length E, signed; version 0x101 only
//   204      E    extension block, kept and rewritten unchanged; 0x101, E > 0
//   H        D    data area: the entry regions (ovsPipe.h); H = 204 + E for
//                 version 0x101, else 200; D = the header's data size
//   H+D      4    entry count, scrambled as one 4-byte buffer
//   H+D+4    145  per entry (TStgEntry), each scrambled as its own buffer
//
// Scrambling is the XOR transform of TXORScrambler; in a 145-byte entry it
// covers bytes 0-143 and leaves byte 144 as it is.
//
// The component setup reaches a container only through the five Stg*
// entry points, which return the 16-bit result codes below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "base/StringList.h"
#include "storage/ovsFile.h"

namespace sx {

// --- Result codes -------------------------------------------------------------

constexpr uint16_t kStgOk = 0;
constexpr uint16_t kStgExtractFailed = 1;     // opening the region or writing the target failed
constexpr uint16_t kStgFileNotFound = 2;      // the container file does not exist
constexpr uint16_t kStgInvalidHandle = 4;     // the handle is not a container object
constexpr uint16_t kStgWrongPassword = 5;
constexpr uint16_t kStgBadHeader = 7;         // header or directory unreadable, or a missing signature
constexpr uint16_t kStgAlreadyOpen = 9;
constexpr uint16_t kStgNoMatch = 14;          // no entry matches the search pattern
constexpr uint16_t kStgNoSuchId = 15;         // no entry has the given ID

// --- Header -------------------------------------------------------------------

// Header flags.
constexpr uint16_t kStgFlagPassword = 0x01;   // the password must match the verifier
constexpr uint16_t kStgFlagBlowFish = 0x02;   // regions pass the Blowfish filter
constexpr uint16_t kStgFlagZip = 0x04;        // regions pass the zip filter
constexpr uint16_t kStgFlagXOR = 0x08;        // regions pass the XOR scrambler filter
constexpr uint16_t kStgFlagCompact = 0x10;    // compact the container when it is opened

constexpr uint16_t kStgSignature = 0x7777;
constexpr uint16_t kStgVersion100 = 0x100;
constexpr uint16_t kStgVersion101 = 0x101;    // adds the extension block and the signature check

// The piped-file flag byte of every region, formed from the header flags.
uint8_t PipelineFlagsOf(uint16_t headerFlags);
// The pipeline header length of a region: 2 + 8 x (filters with the source).
uint32_t RegionHeaderSizeOf(uint8_t pipelineFlags);

// The 200 header bytes, read and written whole, with the extension block of
// version 0x101.
//
//   0    2    signature 0x7777 (tested for versions 0x101 and up)
//   2    166  not interpreted; kept
//   168  2    version
//   170  2    flags
//   172  16   password verifier: the password, zero-padded to 16 bytes,
//             enciphered under itself with EncryptBuffer
//   188  4    not interpreted
//   192  4    data size D
//   196  4    region header size: 2 + 8 x (filters including the source)
struct TStgHeader {
    static constexpr int32_t kSize = 200;

    uint8_t bytes[kSize] = {};
    int32_t extensionLength = 0;
    std::vector<uint8_t> extension;

    uint16_t Signature() const;
    void SetSignature(uint16_t value);
    uint16_t Version() const;
    void SetVersion(uint16_t value);
    uint16_t Flags() const;
    void SetFlags(uint16_t value);
    const uint8_t* Verifier() const { return bytes + 172; }
    void SetVerifier(const uint8_t verifier[16]);
    uint32_t DataSize() const;
    void SetDataSize(uint32_t value);
    uint32_t RegionHeaderSize() const;
    void SetRegionHeaderSize(uint32_t value);

    // 204 + E for version 0x101, else 200.
    int64_t HeaderSize() const;
    // At position 0: the 200 bytes, then for version 0x101 the extension
    // length and, when positive, the block; the position is restored.
    // Version 0x100 sets the extension length to 0. Raises EReadError when
    // the stream ends early or the extension does not fit in the stream.
    void Read(TStream& stream);
    void Write(TStream& stream) const;
};

// The 16-byte verifier of a password (its first 16 characters).
void MakePasswordVerifier(const std::string& password, uint8_t verifier[16]);

// --- Directory ----------------------------------------------------------------

// One 145-byte directory entry, held plain in memory.
//
//   0    65   name: length byte plus up to 64 characters
//   65   4    ID
//   69   4    position: absolute file offset of the entry's region
//   73   4    not interpreted
//   77   4    stored size: bytes of region data after the region header
//   81   2    not interpreted
//   83   2    attributes; 0x80 marks a deleted entry
//   85   8    value A, 93 8 value B, 101 8 value C: not interpreted
//   109  36   not interpreted
struct TStgEntry : public TObject {
    static constexpr int32_t kSize = 145;
    static constexpr int32_t kMaxName = 64;

    uint8_t bytes[kSize] = {};

    // The name; a length byte above 64 counts as 64.
    std::string Name() const;
    // Cut to 64 characters.
    void SetName(const std::string& name);
    uint32_t Id() const;
    void SetId(uint32_t value);
    uint32_t Position() const;
    void SetPosition(uint32_t value);
    uint32_t StoredSize() const;
    void SetStoredSize(uint32_t value);
    uint16_t Attributes() const;
    void SetAttributes(uint16_t value);
    bool Deleted() const { return (Attributes() & kDeleted) != 0; }

    static constexpr uint16_t kDeleted = 0x80;
};

// Attribute that component packages give their entries; the component
// setup searches with this mask.
constexpr uint16_t kStgAttrComponent = 0x0200;

// Writes the scrambled count and the entries (scrambled copies) at offset.
void WriteStgDirectory(TStream& stream, int64_t offset, const TStringList& directory);

// --- Search records -----------------------------------------------------------

// What to look for: an empty name matches any name (letter case is ignored);
// the entry's attributes must share a bit with the mask.
struct TStgSearchPattern {
    std::string name;
    uint16_t attributeMask = 0;
};

// The state of one search: the matched index (-1 until a match) and an owned
// copy of the pattern (none when no pattern was given).
struct TStgSearch {
    int32_t index = -1;
    std::unique_ptr<TStgSearchPattern> pattern;
};

// Filled by StgFindFirst from the matched entry.
struct TStgSearchRec {
    std::string name;
    uint32_t id = 0;
    uint16_t attributes = 0;
    uint16_t field81 = 0;      // entry bytes 81-82
    uint32_t field73 = 0;      // entry bytes 73-76
    uint32_t storedSize = 0;
    uint8_t valueB[8] = {};
    uint8_t valueA[8] = {};
    uint8_t valueC[8] = {};
    std::unique_ptr<TStgSearch> search;  // released by StgFindClose
};

// --- The container object -------------------------------------------------------

class TovFileStg {
public:
    TovFileStg();
    ~TovFileStg();
    TovFileStg(const TovFileStg&) = delete;
    TovFileStg& operator=(const TovFileStg&) = delete;

    // Opens, checks signature, version and password, reads the directory and
    // compacts when the header asks for it. Returns a result code; a file that
    // cannot be opened for reading and writing raises EFileError.
    uint16_t Open(const std::string& fileName, const std::string& password);
    uint16_t Close();

    int64_t HeaderSize() const { return header_.HeaderSize(); }
    int64_t DirectoryOffset() const { return HeaderSize() + header_.DataSize(); }
    void ReadFileHeader(TStream& stream) { header_.Read(stream); }
    void WriteFileHeader(TStream& stream) const { header_.Write(stream); }
    // Raises EReadError for a count that the file cannot hold.
    void ReadDirectory();
    void WriteDirectory(TStream& stream);
    static bool VerifyPassword(const uint8_t verifier[16], const std::string& password);

    int32_t FindEntryById(uint32_t id) const;
    int32_t FindMatch(const TStgSearchPattern* pattern, int32_t start) const;
    // A piped file on the region at position; mode 1 opens it for reading,
    // any other mode for writing.
    TPipedFile& OpenEntryFile(uint8_t mode, int64_t position);
    void CloseEntryFile(TPipedFile& file);
    uint16_t ExtractEntry(uint32_t id, const std::string& targetFileName);
    // The same into a stream.
    uint16_t ExtractEntryTo(uint32_t id, TStream& destination);
    // Extracts the entry at a directory index (entries may share IDs).
    uint16_t ExtractIndex(int32_t index, const std::string& targetFileName);
    // The plain length of the entry at index from its region headers, -1 if
    // the region cannot be read.
    int64_t PlainSize(int32_t index);
    uint16_t Compact();
    // Marks the first entry of that name (any letter case) deleted and
    // rewrites the directory in place; kStgNoMatch when there is none.
    uint16_t DeleteEntry(const std::string& name);

    bool IsOpen() const { return open_; }
    bool Compacted() const { return compacted_; }
    const TStgHeader& Header() const { return header_; }
    int32_t EntryCount() const { return directory_.Count(); }
    const TStgEntry& Entry(int32_t index) const;
    const std::string& FileName() const { return fileName_; }
    uint8_t PipelineFlags() const { return pipelineFlags_; }

private:
    uint16_t ExtractAt(int32_t index, TStream* destination, const std::string* targetFileName);
    void ClearDirectory() { directory_.Clear(); }

    TStgHeader header_;
    TStringList directory_;
    bool open_ = false;
    bool compacted_ = false;
    bool directoryRewritten_ = false;
    std::string password_;
    std::string fileName_;
    std::string tempFileName_;
    std::vector<std::unique_ptr<TPipedFile>> openEntries_;
    uint8_t pipelineFlags_ = 0;
    std::unique_ptr<TFileStream> file_;
};

// --- Entry points -------------------------------------------------------------

// A handle refers to a TovFileStg made by StgOpen; anything else (also an
// empty handle) gives kStgInvalidHandle and nothing happens.
using TStgHandle = TovFileStg*;

// kStgFileNotFound when the file does not exist; otherwise the code of Open.
// On a non-zero code the handle is left empty. A password of nullptr counts
// as the empty password. Exceptions of Open (a file that cannot be opened
// for writing, a failed compaction) pass to the caller.
uint16_t StgOpen(const char* fileName, const char* password, TStgHandle* handle);
uint16_t StgClose(TStgHandle handle);
// Searches from the first entry; the record's search handle is set in every
// case. kStgNoMatch or kStgOk.
uint16_t StgFindFirst(TStgHandle handle, const TStgSearchPattern* pattern, TStgSearchRec* record);
uint16_t StgFindClose(TStgHandle handle, TStgSearchRec* record);
// Extracts the entry with that ID into the named file; reserved is ignored.
uint16_t StgExtractFile(TStgHandle handle, uint32_t id, const char* targetFileName, uint32_t reserved);

}  // namespace sx
