// The setup package reader over arbitrary bytes: ReadPackage either refuses
// them with EPackageError or accepts a package whose every file lies inside
// the data area; then each file is decoded (under a fixed password when the
// package has one) twice: by the decoder from memory, as the setup program
// does (whole where it can), and through the streams alone. Each decode must
// end with an exception or data; whatever the streams decode, the decoder
// decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Stream.h"
#include "common/sxLog.h"
#include "package/sxDecode.h"
#include "package/sxPackage.h"
#include "tests/support/OpaqueSource.h"

namespace {

// Keeps what is written, up to a limit that keeps a zlib bomb short.
class TSink : public sx::TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        if (bytes.size() + static_cast<size_t>(count) > (16u << 20)) throw sx::Exception("enough");
        const auto* data = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), data, data + count);
        return count;
    }
    int64_t Seek(int64_t, int) override { return static_cast<int64_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
};

bool Decode(sx::TFileDecoder& decoder, sx::TStream& source, TSink& sink, const std::string& password,
            const sx::TFileInfo& info) {
    try {
        const int64_t written = decoder.Decode(source, sink, password, info);
        if (written != static_cast<int64_t>(sink.bytes.size())) __builtin_trap();
        return true;
    } catch (const sx::Exception&) {
        return false;
    }
}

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
    sx::TFileDecoder decoder;
    for (const auto& info : header.Files) {
        if (offset + info->PackedSize > static_cast<int64_t>(size)) __builtin_trap();
        sx::TReadOnlyMemoryStream file(data + offset, info->PackedSize);
        TSink whole;
        const bool wholeDecoded = Decode(decoder, file, whole, password, *info);
        sx::test::TOpaqueSource opaque(data + offset, info->PackedSize);
        TSink streamed;
        sx::TFileDecoder streamer;
        if (Decode(streamer, opaque, streamed, password, *info)) {
            if (!wholeDecoded || whole.bytes != streamed.bytes) __builtin_trap();
        }
        offset += info->PackedSize;
    }
    sx::Silent = false;
    return 0;
}
