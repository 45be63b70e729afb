// Fuzzes the storage container reader: opening (header, extension, password
// verifier, directory, compaction on open), searching, and extracting every
// entry through its filter chain. Results must be result codes or sx
// exceptions with a message, never a crash or an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/FileSystem.h"
#include "base/Stream.h"
#include "storage/ovsMain.h"

namespace {

// Takes and forgets whatever is written.
class TNullStream : public sx::TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override {
        sx::CheckCount(count);
        written_ += count;
        return count;
    }
    int64_t Seek(int64_t, int) override { return written_; }

private:
    int64_t written_ = 0;
};

// Never destroyed, so the exit handler below can still use it.
const std::string& Folder() {
    static const std::string* folder = [] {
        auto* f = new std::string(sx::fs::TempFolder() + "sxfuzz-container-" + std::to_string(getpid()));
        sx::fs::CreateDir(*f);
        *f += "/";
        // The folder goes when the fuzzer ends normally.
        std::atexit([] { std::filesystem::remove_all(*folder); });
        return f;
    }();
    return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name = Folder() + "input.stg";
    {
        sx::TFileStream file(name, sx::fs::OpenMode::Create);
        if (size > 0) file.WriteBuffer(data, static_cast<int32_t>(size));
    }
    // The last byte picks the password, so both the empty key and a real one
    // meet the verifier and the cipher filter.
    const char* password = (size > 0 && (data[size - 1] & 1)) ? "fuzz" : "";
    sx::TStgHandle handle = nullptr;
    try {
        if (sx::StgOpen(name.c_str(), password, &handle) == sx::kStgOk) {
            sx::TStgSearchPattern pattern{"a", 0x0200};
            sx::TStgSearchRec record;
            sx::StgFindFirst(handle, &pattern, &record);
            sx::StgFindClose(handle, &record);
            sx::StgFindFirst(handle, nullptr, &record);
            sx::StgFindClose(handle, &record);
            for (int32_t i = 0; i < handle->EntryCount() && i < 16; ++i) {
                TNullStream sink;
                handle->PlainSize(i);
                handle->ExtractEntryTo(handle->Entry(i).Id(), sink);
            }
            if (handle->EntryCount() > 0) sx::StgExtractFile(handle, handle->Entry(0).Id(), (Folder() + "out").c_str(), 0);
            handle->DeleteEntry("a");
            handle->Compact();
        }
    } catch (const sx::Exception&) {
        // A clear error with a message: acceptable for damaged input.
    }
    sx::StgClose(handle);
    return 0;
}
