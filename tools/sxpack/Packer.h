// Turning a project into a setup program: packing every file (on all cores),
// writing the package and putting it with the optional libraries, the icon
// and the version information into a copy of the setup program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/sxpack/Project.h"
#include "tools/sxpack/Signature.h"

struct libdeflate_compressor;

namespace sx::pack {

// The stored bytes of one file and its record fields.
struct TPackedFile {
    std::vector<uint8_t> data;
    uint8_t compressed = 0;
    int32_t size = 0;
    int32_t cipherSize = 0;
    // Stored as it is (no compression, no password): data stays empty and the
    // file is read straight into the package when it is put together.
    bool direct = false;
};

// Makes whole zlib streams at one level (libdeflate; level kMinLevel ...
// kMaxLevel). One object per thread: it keeps its state between calls.
class TDeflater {
public:
    // Raises Exception for a level outside kMinLevel ... kMaxLevel.
    explicit TDeflater(int level);
    ~TDeflater();
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // One whole zlib stream of the size bytes at data.
    std::vector<uint8_t> Compress(const uint8_t* data, size_t size);

private:
    libdeflate_compressor* state_;
};

// Packs plain bytes: a zlib stream made by deflater (or the bytes stored
// when compression is None, or Auto and the stream is not smaller), then,
// with a password, Blowfish-CBC from a zero chaining value over the data
// padded with zeros to whole blocks. Stored data is the given vector itself.
TPackedFile PackData(std::vector<uint8_t> bytes, TCompression compression, TDeflater& deflater,
                     const std::string& password);

// One whole zlib stream at level, as the libraries are stored.
std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size, int level = kDefaultLevel);

// Called with (files done, files in all, bytes read so far).
using TProgress = std::function<void(size_t, size_t, uint64_t)>;

// The package bytes (header, texts, data area) of a project. threads 0
// means one per core.
std::vector<uint8_t> BuildPackage(const TProject& project, unsigned threads, const TProgress& progress);

// Gives the program the encoding's marks: for UTF-8 the activeCodePage
// entry of its manifest and the encoding mark resource; for ANSI no mark
// (a stub whose manifest asks for UTF-8 is refused). Raises Exception.
void ApplyEncoding(TPeFile& pe, TTextEncoding encoding);

// The uninstaller that goes into the setup program: none for a package
// without WriteUninstall or with Uninstaller=none; else the project's (or
// --uninstaller's) file, else "ovUninst.exe" beside the stub. Raises
// Exception naming where it looked when there is none.
std::string FindUninstaller(const TProject& project, const std::string& stub);

// Puts the uninstaller program (its bytes; a signing step goes in front of
// this) into the setup program as resource "UNINSTALLER", zlib-packed at
// level like the libraries. Raises Exception, naming the file, for bytes that are not
// a Windows program.
void EmbedUninstaller(TPeFile& setup, const std::string& fileName, const std::vector<uint8_t>& program,
                      int level = kDefaultLevel);

// Writes the setup program: the stub with the package, its checksum
// resource (package/sxChecksum.h) and everything else of the project, to
// output (through a temporary file, so a failure leaves nothing), signed
// when signing is given. Raises Exception.
void BuildSetup(const TProject& project, const std::string& stub, const std::string& output, unsigned threads,
                const TProgress& progress, const TSignOptions* signing = nullptr);

std::vector<uint8_t> ReadWholeFile(const std::string& path);

}  // namespace sx::pack
