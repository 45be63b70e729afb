// A library that announces being loaded: on attach it creates the file named
// by the environment variable SX_PLANTED_MARKER. The tests plant it beside a
// program under the name of a system library to show that it is not loaded.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char marker[MAX_PATH] = {};
        DWORD length = ::GetEnvironmentVariableA("SX_PLANTED_MARKER", marker, sizeof marker);
        if (length > 0 && length < sizeof marker) {
            HANDLE file = ::CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
        }
    }
    return TRUE;
}
