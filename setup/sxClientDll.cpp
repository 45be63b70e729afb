/*
 * Loads a client library and looks up its entry points by the names in kClientEventNames. That
 * table has the same order as TClientEvent, so one enum value indexes both arrays. Each entry
 * point is called with a 261-byte buffer. FireEvent passes folderBuffer_, which every event shares
 * and SetFolder fills. FileNameHook passes a private copy of one path.
 */
#include "setup/sxClientDll.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"

namespace sx {

const char* const kClientEventNames[kClientEventCount] = {
    "BeforeExecute",        "AfterExecute",        "BeforeTerminate",       "BeforeGetPassword",
    "AfterGetPassword",     "BeforeAcceptLicense", "AfterAcceptLicense",    "BeforeGetTargetFolder",
    "AfterGetTargetFolder", "BeforeExtractFiles",  "AfterExtractFiles",     "BeforeExecuteCommand",
    "AfterExecuteCommand",  "BeforeDeleteTempFiles", "AfterDeleteTempFiles", "GetExtarctedFileName",
};

TClientDll::TClientDll() {
    std::memset(folderBuffer_, 0, sizeof folderBuffer_);
    std::memset(entryPoints_, 0, sizeof entryPoints_);
}

bool TClientDll::Load(const std::string& path) {
    // Unloading first means a reload never keeps entry points of the earlier library. Names that
    // GetProcAddress cannot find stay null and count as consent.
    Unload();
    module_.Reset(::LoadLibraryA(path.c_str()));
    loaded_ = module_.Get() != nullptr;
    if (loaded_) {
        for (int i = 0; i < kClientEventCount; ++i)
            entryPoints_[i] = reinterpret_cast<EntryPoint>(
                reinterpret_cast<void*>(::GetProcAddress(module_.Get(), kClientEventNames[i])));
    }
    return loaded_;
}

void TClientDll::Unload() {
    std::memset(entryPoints_, 0, sizeof entryPoints_);
    loaded_ = false;
    module_.Reset();
}

bool TClientDll::FireEvent(TClientEvent event) {
    EntryPoint entry = entryPoints_[static_cast<int>(event)];
    // A zero answer becomes EAbort, so this method never returns false.
    if (!loaded_ || !entry) return true;
    if (entry(folderBuffer_) != 0) return true;
    throw EAbort();
}

bool TClientDll::FileNameHook(std::string& path) {
    EntryPoint entry = entryPoints_[static_cast<int>(TClientEvent::GetExtarctedFileName)];
    if (!loaded_ || !entry) return true;
    // A path that does not fit the agreed buffer is not shown to the library;
    // the extraction then meets it unchanged.
    if (path.size() > kClientBufferLength) return true;
    char buffer[kClientBufferLength + 1] = {};
    std::memcpy(buffer, path.data(), path.size());
    bool answer = entry(buffer) != 0;
    // The buffer is terminated again in case the library filled all 261 bytes. The path then takes
    // the text up to the first zero.
    buffer[kClientBufferLength] = '\0';
    path = buffer;
    return answer;
}

void TClientDll::SetFolder(const std::string& folder) {
    std::memset(folderBuffer_, 0, sizeof folderBuffer_);
    // At most 260 bytes are copied, so the zeroed final byte always stays the terminator.
    std::memcpy(folderBuffer_, folder.data(), std::min<size_t>(folder.size(), kClientBufferLength));
}

}  // namespace sx
