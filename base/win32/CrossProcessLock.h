// A lock shared by every process of the machine, for a read-modify-write of
// something machine-wide (the signature database, a shared-use count in the
// registry): each process loads, changes and saves under the lock, so no
// save overwrites another process's change.
//
// It is a named mutex of the system. A process that ends while holding it
// (killed) releases it; the next waiter takes it over. The files it guards
// are replaced in one step, so such a process leaves nothing half-written.
#pragma once

#include <windows.h>

#include <string>

namespace sx::win {

class TCrossProcessLock {
public:
    // Waits at most timeoutMs for the lock named name (see LockNameFor);
    // Locked() says whether it was taken.
    TCrossProcessLock(const std::string& name, DWORD timeoutMs);
    ~TCrossProcessLock();  // releases the lock when it was taken
    TCrossProcessLock(const TCrossProcessLock&) = delete;
    TCrossProcessLock& operator=(const TCrossProcessLock&) = delete;

    bool Locked() const { return locked_; }

private:
    HANDLE mutex_ = nullptr;
    bool locked_ = false;
};

// The lock name for a file path or a registry key: the same for every
// spelling that differs in letter case only, and usable as a mutex name in
// the machine-wide namespace.
std::string LockNameFor(const std::string& what);

}  // namespace sx::win
