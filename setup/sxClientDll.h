// The binding of a package's client library: a DLL that the setup run calls
// at fixed points. Each entry point takes the address of a 261-byte
// zero-terminated buffer (which it may rewrite) and answers a one-byte
// boolean; the entry points use the stdcall convention and are exported
// under their plain names. A missing library or entry point means consent.
#pragma once

#include <windows.h>

#include <string>

#include "base/win32/Handle.h"

namespace sx {

// The events in the order in which the library's entry points are looked up.
enum class TClientEvent {
    BeforeExecute,
    AfterExecute,
    BeforeTerminate,
    BeforeGetPassword,
    AfterGetPassword,
    BeforeAcceptLicense,
    AfterAcceptLicense,
    BeforeGetTargetFolder,
    AfterGetTargetFolder,
    BeforeExtractFiles,
    AfterExtractFiles,
    BeforeExecuteCommand,
    AfterExecuteCommand,
    BeforeDeleteTempFiles,
    AfterDeleteTempFiles,
    GetExtarctedFileName,
};
constexpr int kClientEventCount = 16;
extern const char* const kClientEventNames[kClientEventCount];

// Size of the buffer handed to every entry point, without the terminator.
constexpr int kClientBufferLength = 260;

class TClientDll {
public:
    using EntryPoint = unsigned char(__stdcall*)(char* buffer);

    TClientDll();
    // Loads the library and looks up its entry points; true when it loaded.
    bool Load(const std::string& path);
    bool Loaded() const { return loaded_; }
    HMODULE Module() const { return module_.Get(); }
    // Unloads the library (also done by the destructor).
    void Unload();

    // Calls the event with FolderBuffer; true when absent or consenting,
    // otherwise raises EAbort.
    bool FireEvent(TClientEvent event);
    // Asks "GetExtarctedFileName" about one file; path may be rewritten.
    // False skips the file. A path longer than the buffer is not shown to
    // the library (the answer is then true).
    bool FileNameHook(std::string& path);

    // The folder buffer shared by all events.
    std::string Folder() const { return folderBuffer_; }
    // Sets the buffer; a folder longer than the buffer is cut to fit.
    void SetFolder(const std::string& folder);

private:
    win::TScopedLibrary module_;
    bool loaded_ = false;
    char folderBuffer_[kClientBufferLength + 1];
    EntryPoint entryPoints_[kClientEventCount];
};

}  // namespace sx
