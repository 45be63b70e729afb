// HTTP downloads of component packages: the Internet library bound at run
// time (the program does not import wininet.dll) and the worker thread that
// downloads and installs the missing components one after the other.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace sx {

class TCompSetupManager;

using HINET = void*;
using TInetStatusCallback = void(CALLBACK*)(HINET, DWORD_PTR, DWORD, LPVOID, DWORD);

constexpr const char* kInetAgent = "Brightfold Internet Setup";
constexpr const char* kInetAcceptHeader = "Accept: */*";
constexpr DWORD kInetAcceptHeaderLength = 11;
constexpr DWORD kInetReadSize = 4097;

// wininet.dll with its entry points. Construction loads it; when the module
// or one of the eight required entry points is missing, the program says so
// and ends with exit code 8.
class TWinetLib {
public:
    TWinetLib();
    ~TWinetLib();
    TWinetLib(const TWinetLib&) = delete;
    TWinetLib& operator=(const TWinetLib&) = delete;

    HINET InetOpen(const char* agent, DWORD accessType, const char* proxy, const char* bypass, DWORD flags);
    HINET InetOpenUrl(HINET internet, const char* url, const char* headers, DWORD headerLength, DWORD flags,
                      DWORD_PTR context);
    TInetStatusCallback InetSetStatusCallback(HINET handle, TInetStatusCallback callback);
    BOOL InetReadFile(HINET handle, void* buffer, DWORD size, DWORD* read);
    BOOL InetCloseHandle(HINET handle);

    HMODULE Module = nullptr;
    bool Loaded = false;

private:
    void* entries_[11] = {};
};

// The process-wide binding, created by the first download thread.
TWinetLib& WinetLib();
bool WinetLibExists();

// The download worker: starts at once and runs the manager's downloads.
class TDownloadThread {
public:
    explicit TDownloadThread(TCompSetupManager& manager);
    // Asks the thread to stop and waits for it a last time.
    ~TDownloadThread();
    TDownloadThread(const TDownloadThread&) = delete;
    TDownloadThread& operator=(const TDownloadThread&) = delete;

    void SetPriority(int priority) { ::SetThreadPriority(handle_, priority); }
    void Suspend() { ::SuspendThread(handle_); }
    void Resume() { ::ResumeThread(handle_); }
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Waits at most milliseconds, answering messages sent to this thread
    // meanwhile (the worker talks to the dialog by synchronous messages);
    // true when the thread has ended.
    bool WaitFor(DWORD milliseconds);
    bool Finished() const;
    // Raises the general exception (no message) when the terminate flag is
    // set.
    void CheckTerminated() const;

    TCompSetupManager& Manager;

private:
    static DWORD WINAPI Body(void* self);
    void Execute();
    std::atomic<bool> terminated_{false};
    HANDLE handle_ = nullptr;
};

}  // namespace sx
