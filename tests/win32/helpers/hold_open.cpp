// Test helper: "hold_open FILE MS" opens FILE without sharing it, prints
// "locked" and keeps it open for MS milliseconds (or until killed).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    HANDLE file = ::CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open\n");
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    ::CloseHandle(file);
    return 0;
}
