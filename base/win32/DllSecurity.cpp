/*
 * Narrows library lookup for the rest of the process. SetDefaultDllDirectories is looked up at run
 * time because older systems lack it. SetDllDirectoryA with an empty string then drops the current
 * folder.
 */
#include "base/win32/DllSecurity.h"

#include <windows.h>

namespace sx::win {

void RestrictLibrarySearch() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault) setDefault(kSearchSystem32);
    ::SetDllDirectoryA("");
}

}  // namespace sx::win
