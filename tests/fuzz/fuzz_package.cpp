// The setup package reader over arbitrary bytes: ReadPackage either refuses
// them with EPackageError or accepts a package whose every file lies inside
// the data area; then each file is decoded (under a fixed password when the
// package has one) into a sink, which must end with an exception or data.
#include <cstddef>
#include <cstdint>

#include "base/Stream.h"
#include "common/sxLog.h"
#include "package/sxDecode.h"
#include "package/sxPackage.h"

namespace {

// Discards what is written, up to a limit that keeps a zlib bomb short.
class TSink : public sx::TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override {
        written_ += count;
        if (written_ > (16 << 20)) throw sx::Exception("enough");
        return count;
    }
    int64_t Seek(int64_t, int) override { return written_; }

private:
    int64_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sx::TReadOnlyMemoryStream stream(data, static_cast<int64_t>(size));
    sx::TSXHeaderSL header;
    sx::TStringList texts;
    int64_t offset;
    try {
        offset = sx::ReadPackage(stream, header, texts);
    } catch (const sx::EPackageError&) {
        return 0;
    }
    const std::string password = header.HasFlag(0, sx::kFlag1PasswordProtected) ? "pw" : "";
    header.CheckPassword("pw");
    for (const auto& info : header.Files) {
        if (offset + info->PackedSize > static_cast<int64_t>(size)) __builtin_trap();
        sx::TReadOnlyMemoryStream file(data + offset, info->PackedSize);
        TSink sink;
        try {
            sx::DecodeFile(file, sink, password, *info);
        } catch (const sx::Exception&) {
        }
        offset += info->PackedSize;
    }
    sx::Silent = false;
    return 0;
}
