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

namespace sx::pack {

// The stored bytes of one file and its record fields.
struct TPackedFile {
    std::vector<uint8_t> data;
    uint8_t compressed = 0;
    int32_t size = 0;
    int32_t cipherSize = 0;
};

// Packs plain bytes: zlib at the default level (or stored when compression
// is None, or Auto and zlib does not make it smaller), then, with a
// password, Blowfish-CBC from a zero chaining value over the data padded
// with zeros to whole blocks.
TPackedFile PackData(const uint8_t* data, size_t size, TCompression compression, const std::string& password);

// One whole zlib stream at the default level, as the libraries are stored.
std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size);

// Called with (files done, files in all, bytes read so far).
using TProgress = std::function<void(size_t, size_t, uint64_t)>;

// The package bytes (header, texts, data area) of a project. threads 0
// means one per core.
std::vector<uint8_t> BuildPackage(const TProject& project, unsigned threads, const TProgress& progress);

// Writes the setup program: the stub with the package and everything else
// of the project, to output (through a temporary file, so a failure leaves
// nothing), signed when signing is given. Raises Exception.
void BuildSetup(const TProject& project, const std::string& stub, const std::string& output, unsigned threads,
                const TProgress& progress, const TSignOptions* signing = nullptr);

std::vector<uint8_t> ReadWholeFile(const std::string& path);

}  // namespace sx::pack
