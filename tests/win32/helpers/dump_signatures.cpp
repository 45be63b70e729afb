// Test helper: prints the records of the machine's signature database, one
// "key|size|digest" line each (digest in hex), or with "digest FILE" the
// size and digest that a new record of FILE would get.
#include <cstdio>
#include <string>

#include "crypt/ovSignFile.h"
#include "install/ovUtilsWin.h"

namespace {

std::string Hex(const uint8_t* bytes, int count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    sx::TSignatureList list(sx::ExpandPathMacros);
    if (argc > 2 && std::string(argv[1]) == "digest") {
        uint8_t digest[sx::TSignedFile::kDigestSize] = {};
        int32_t size = 0;
        list.ComputeSignature(argv[2], digest, size);
        std::printf("%d|%s\n", size, Hex(digest, sx::TSignedFile::kDigestSize).c_str());
        return 0;
    }
    if (!list.Load("")) return 1;
    for (int i = 0; i < list.Count(); ++i) {
        const sx::TSignedFile* record = list.Record(i);
        if (!record) continue;
        std::printf("%s|%d|%s\n", list[i].c_str(), record->size,
                    Hex(record->digest.data(), sx::TSignedFile::kDigestSize).c_str());
    }
    return 0;
}
