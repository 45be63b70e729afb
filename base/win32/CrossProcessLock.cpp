#include "base/win32/CrossProcessLock.h"

#include <cstdint>
#include <cstdio>

namespace sx::win {

TCrossProcessLock::TCrossProcessLock(const std::string& name, DWORD timeoutMs) {
    mutex_ = ::CreateMutexA(nullptr, FALSE, name.c_str());
    // Without the right to the machine-wide namespace (or on systems that
    // do not know it), the session's namespace still serialises the setups
    // of this session.
    const std::string global = "Global\\";
    if (!mutex_ && name.compare(0, global.size(), global) == 0)
        mutex_ = ::CreateMutexA(nullptr, FALSE, name.substr(global.size()).c_str());
    if (!mutex_) return;
    DWORD result = ::WaitForSingleObject(mutex_, timeoutMs);
    // WAIT_ABANDONED: the holder ended without releasing; the lock is ours.
    locked_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

TCrossProcessLock::~TCrossProcessLock() {
    if (locked_) ::ReleaseMutex(mutex_);
    if (mutex_) ::CloseHandle(mutex_);
}

std::string LockNameFor(const std::string& what) {
    // FNV-1a over the lower-cased text keeps the name short and free of
    // backslashes, which a mutex name may not hold.
    std::string lower = what;
    if (!lower.empty()) ::CharLowerBuffA(&lower[0], static_cast<DWORD>(lower.size()));
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : lower) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Global\\sxsetup-lock-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace sx::win
