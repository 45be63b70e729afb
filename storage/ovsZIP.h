// The zip filter of the container pipeline: compresses a whole entry in
// memory while it is written and hands the compressed bytes on at the flush;
// reading, it pulls the stored bytes of the entry into memory at the first
// read and inflates from there.
#pragma once

#include <memory>

#include "base/Stream.h"
#include "storage/ovZStream.h"
#include "storage/ovsPipe.h"

namespace sx {

class TZipFilter : public TDataFilter {
public:
    explicit TZipFilter(std::unique_ptr<TDataFilter> next);
    ~TZipFilter() override;
    static std::unique_ptr<TDataFilter> Create(std::unique_ptr<TDataFilter> next);

    // Mode exactly 1 inflates; every other mode deflates at the default level.
    void Open(uint8_t mode) override;
    // Feeds the compressor; adds count to the data size. Returns count.
    int32_t Write(const void* buffer, int32_t count) override;
    // Completes the compressed data (an entry that took no bytes stores none)
    // and hands it to the next filter in pieces of 32764 bytes.
    void Flush() override;
    // The first read copies the stored size in bytes from the next filter
    // into memory; raises EReadError when fewer come.
    int32_t Read(void* buffer, int32_t count) override;

private:
    std::unique_ptr<TMemoryStream> memory_;
    std::unique_ptr<TCustomZlibStream> zlib_;
    bool loaded_ = false;
};

}  // namespace sx
