// Bytes in memory behind a stream that does not show itself as a memory
// stream: readers that take a faster way for memory (the file decoder
// decodes such files whole) read it as any other stream.
#pragma once

#include <cstdint>

#include "base/Stream.h"

namespace sx::test {

class TOpaqueSource : public TStream {
public:
    TOpaqueSource(const void* data, int64_t size) : inner_(data, size) {}
    int32_t Read(void* buffer, int32_t count) override { return inner_.Read(buffer, count); }
    int32_t Write(const void*, int32_t) override { throw EWriteError(); }
    int64_t Seek(int64_t offset, int origin) override { return inner_.Seek(offset, origin); }

private:
    TReadOnlyMemoryStream inner_;
};

}  // namespace sx::test
