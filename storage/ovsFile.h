// A piped file: one container entry opened through a pipeline whose filters
// follow a flag byte (2 Blowfish, 4 XOR scrambler, 1 zip), stacked in that
// order so that the zip filter is on top: reading, data passes source ->
// cipher -> scrambler -> decompressor; writing, the reverse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Stream.h"
#include "storage/ovsPipe.h"

namespace sx {

class TovFileStg;

// Piped-file flag bits.
constexpr uint8_t kPipeZip = 0x01;
constexpr uint8_t kPipeBlowFish = 0x02;
constexpr uint8_t kPipeXORScrambler = 0x04;

class TPipedFile {
public:
    // Positions the stream at 0 and builds the chain for the flags. The
    // password keys the cipher filter. With ownsStream the piped file frees
    // the stream when it is destroyed.
    TPipedFile(TovFileStg* storage, const std::string& password, bool ownsStream, uint8_t filterFlags,
               TStream* stream);
    ~TPipedFile();
    TPipedFile(const TPipedFile&) = delete;
    TPipedFile& operator=(const TPipedFile&) = delete;

    void Open(uint8_t mode);
    void OpenRead() { Open(kPipeModeRead); }
    void OpenWrite() { Open(kPipeModeWrite); }
    void Close();
    uint32_t DataOffset() const { return pipeline_->DataOffset(); }
    // The length of the plain data (after OpenRead, or after writing).
    uint32_t GetSize() const { return pipeline_->GetSize(); }

    // Writes plain data into the entry (open for writing).
    void WriteData(const void* buffer, int32_t count);
    // Copies count bytes (-1: the rest) of source into the entry in pieces of
    // 32764 bytes, the cut that the reader uses.
    void WriteFrom(TStream& source, int64_t count = -1);
    // Extracts the plain data into destination (open for reading).
    void ExtractTo(TStream& destination);
    // Clears a read-only target's attributes, creates (replaces) the file and
    // extracts into it; the file is closed in every case.
    void ExtractToFile(const std::string& fileName);

    TPipeline& Pipeline() const { return *pipeline_; }
    TovFileStg* Storage() const { return storage_; }
    bool IsOpen() const { return open_; }
    // The region's length in the stream: data offset plus the stored bytes.
    int64_t RegionSize() const;

private:
    TStream* stream_;
    std::unique_ptr<TPipeline> pipeline_;
    uint8_t mode_ = 0;
    bool open_ = false;
    bool ownsStream_;
    TovFileStg* storage_;
};

}  // namespace sx
