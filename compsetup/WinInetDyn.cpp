/*
 * Binds wininet.dll at run time and runs the component downloads on a worker thread. TWinetLib
 * resolves eleven entry points into an array, and its typed wrappers cast those pointers back to
 * function types. WinetLib keeps one instance in a process-wide slot. TDownloadThread starts a
 * Win32 thread that binds the library and calls the manager's DownloadAll, which opens one session
 * and downloads and installs each missing component through DownloadFile. Cancelling works through
 * an atomic flag: CheckTerminated throws, and Execute maps the exception to kCompCancelled. Unless
 * the user aborted, the worker posts kFinishedCommand to the dialog when it ends.
 */
#include "compsetup/WinInetDyn.h"

#include <vector>

#include "base/Exceptions.h"
#include "base/Stream.h"
#include "compsetup/CompSetup.h"
#include "compsetup/iNetDlg.h"
#include "install/ovUtils.h"

namespace sx {

// --- TWinetLib ----------------------------------------------------------------

namespace {

// The first eight names must resolve for the library to count as loaded; the last three may stay
// null. The enum below indexes this same order.
const char* const kEntryNames[11] = {"InternetOpenUrlA",   "InternetSetStatusCallback", "InternetReadFile",
                                     "InternetCloseHandle", "InternetOpenA",            "HttpOpenRequestA",
                                     "HttpSendRequestA",   "InternetConnectA",          "InternetAutodial",
                                     "InternetAutodialHangup", "InternetDial"};
constexpr int kRequiredEntries = 8;
// Positions in entries_ and kEntryNames; only the five entries with wrappers are named.
enum { kOpenUrl, kSetCallback, kReadFile, kCloseHandle, kOpen };

// Counts instances that loaded successfully; the module is freed only when the last of them is
// destroyed.
int loadedCount = 0;

std::unique_ptr<TWinetLib>& WinetLibSlot() {
    static std::unique_ptr<TWinetLib> lib;
    return lib;
}

}  // namespace

TWinetLib::TWinetLib() {
    Module = ::LoadLibraryA("wininet.dll");
    // A handle value above 32 counts as success, so null fails.
    Loaded = reinterpret_cast<uintptr_t>(Module) > 32;
    if (Loaded) {
        for (int i = 0; i < 11; ++i)
            entries_[i] = reinterpret_cast<void*>(::GetProcAddress(Module, kEntryNames[i]));
        for (int i = 0; i < kRequiredEntries; ++i)
            if (!entries_[i]) Loaded = false;
    }
    if (Loaded) {
        ++loadedCount;
        return;
    }
    // Construction never returns with Loaded false: the module is released, the failure is shown,
    // and the process exits with code 8.
    if (Module) ::FreeLibrary(Module);
    Module = nullptr;
    ::MessageBeep(0);
    ::MessageBoxA(nullptr, "Failed to load Windows Internet subsystem (wininet.dll)", "Fatal Error",
                  MB_OK | MB_SETFOREGROUND);
    ::ExitProcess(8);
}

TWinetLib::~TWinetLib() {
    if (!Loaded) return;
    if (--loadedCount == 0 && Module) ::FreeLibrary(Module);
}

HINET TWinetLib::InetOpen(const char* agent, DWORD accessType, const char* proxy, const char* bypass, DWORD flags) {
    using Fn = HINET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
    // No null check: construction only returns once entries 0 to 7 have resolved, and kOpen is
    // among them.
    return reinterpret_cast<Fn>(entries_[kOpen])(agent, accessType, proxy, bypass, flags);
}

HINET TWinetLib::InetOpenUrl(HINET internet, const char* url, const char* headers, DWORD headerLength, DWORD flags,
                             DWORD_PTR context) {
    using Fn = HINET(WINAPI*)(HINET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
    return reinterpret_cast<Fn>(entries_[kOpenUrl])(internet, url, headers, headerLength, flags, context);
}

TInetStatusCallback TWinetLib::InetSetStatusCallback(HINET handle, TInetStatusCallback callback) {
    using Fn = TInetStatusCallback(WINAPI*)(HINET, TInetStatusCallback);
    return reinterpret_cast<Fn>(entries_[kSetCallback])(handle, callback);
}

BOOL TWinetLib::InetReadFile(HINET handle, void* buffer, DWORD size, DWORD* read) {
    using Fn = BOOL(WINAPI*)(HINET, LPVOID, DWORD, LPDWORD);
    return reinterpret_cast<Fn>(entries_[kReadFile])(handle, buffer, size, read);
}

BOOL TWinetLib::InetCloseHandle(HINET handle) {
    using Fn = BOOL(WINAPI*)(HINET);
    return reinterpret_cast<Fn>(entries_[kCloseHandle])(handle);
}

TWinetLib& WinetLib() {
    auto& slot = WinetLibSlot();
    // Created on the first call; later calls return the same instance.
    if (!slot) slot = std::make_unique<TWinetLib>();
    return *slot;
}

// Unlike WinetLib, this never creates the binding.
bool WinetLibExists() { return WinetLibSlot() != nullptr; }

// --- TDownloadThread ----------------------------------------------------------

TDownloadThread::TDownloadThread(TCompSetupManager& manager) : Manager(manager) {
    DWORD id = 0;
    // The thread runs Body at once; Manager is already bound because member initialisers run
    // before the constructor body.
    handle_ = ::CreateThread(nullptr, 0, Body, this, 0, &id);
    if (!handle_) throw Exception("Cannot start the download thread");
}

TDownloadThread::~TDownloadThread() {
    // Sets the flag and waits up to 5 s; closing the handle afterwards does not stop a worker that
    // is still running.
    Terminate();
    WaitFor(5000);
    ::CloseHandle(handle_);
}

bool TDownloadThread::Finished() const { return ::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }

bool TDownloadThread::WaitFor(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        // Unsigned subtraction keeps elapsed right across a GetTickCount wrap.
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= milliseconds) return Finished();
        // Wakes when the thread ends or when a message is sent to this thread; a worker blocked in
        // SendMessage to the dialog can only finish if those sends are answered.
        const DWORD result =
            ::MsgWaitForMultipleObjects(1, &handle_, FALSE, milliseconds - elapsed, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0) return true;
        // On a timeout or failure, the result says whether the thread ended anyway.
        if (result != WAIT_OBJECT_0 + 1) return Finished();
        MSG message;
        // Peeking delivers the messages sent by other threads.
        ::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void TDownloadThread::CheckTerminated() const {
    // The empty-message exception unwinds the worker to Execute, which records kCompCancelled.
    if (terminated_) throw Exception("");
}

DWORD WINAPI TDownloadThread::Body(void* self) {
    static_cast<TDownloadThread*>(self)->Execute();
    return 0;
}

void TDownloadThread::Execute() {
    try {
        // Binding happens on the worker, so a load failure ends the process from this thread.
        WinetLib();
        CheckTerminated();
        // DownloadAll also returns false when nothing is flagged missing, so that case is recorded
        // as kCompDownloadFailed too.
        if (!Manager.DownloadAll(*this)) Manager.ResultCode = kCompDownloadFailed;
    } catch (const Exception&) {
        Manager.ResultCode = kCompCancelled;
    }
    // After a user abort, AbortDownload ends the dialog itself, so nothing is posted; PostMessage
    // does not wait for the dialog thread.
    if (!Manager.UserAborted && Manager.DialogInfo && Manager.DialogInfo->Wnd)
        ::PostMessageA(Manager.DialogInfo->Wnd, WM_COMMAND, kFinishedCommand, 0);
}

// --- Downloads (manager operations on the worker) -----------------------------

namespace {

// Reached through wininet notifications with the manager as context, and called directly from
// DownloadFile for each chunk. Only a call made while State is not past kDlgPreparing switches the
// dialog to downloading; later calls return at once.
void CALLBACK StatusCallback(HINET, DWORD_PTR context, DWORD, LPVOID, DWORD) {
    auto* manager = reinterpret_cast<TCompSetupManager*>(context);
    if (!manager || !manager->DialogInfo) return;
    TLVDialogInfoOV& model = *manager->DialogInfo;
    if (model.State > kDlgPreparing) return;
    model.State = kDlgDownloading;
    // SendMessage blocks until the dialog thread has shown the progress view.
    if (model.Wnd) ::SendMessageA(model.Wnd, kShowProgressMessage, 0, 0);
    model.SetDownloadProgress("Preparing to download component(s)", "Connecting to the Internet...", 0);
}

}  // namespace

void TCompSetupManager::ShowDownloadProgress(const std::string& line1, const std::string& line2, int position) {
    if (DialogInfo) DialogInfo->SetDownloadProgress(line1, line2, position);
}

bool TCompSetupManager::DownloadAll(TDownloadThread& thread) {
    if (!AnyMissingFlag) return false;
    // Empty PackageFolder falls back to the temp directory. Paths are joined with no separator
    // added.
    DownloadFolder = PackageFolder.empty() ? GetTempDir() : PackageFolder;
    InetHandle = WinetLib().InetOpen(kInetAgent, 0, nullptr, nullptr, 0);
    if (!InetHandle) return false;
    bool result = false;
    try {
        thread.CheckTerminated();
        for (auto& component : Components) {
            if (!component->IsMissing()) continue;
            const std::string target = DownloadFolder + component->Name + ExtractFileExt(component->WebAddress);
            const std::string status = "Downloading " + component->Name + " ...";
            const int32_t bytes = DownloadFile(thread, component->WebAddress, target, component->WebSize, status);
            // Fails when the byte count is zero (non-positive expected size, or the URL could not
            // be opened) or when ResultCode is no longer kCompOk.
            result = bytes > 0 && ResultCode == kCompOk;
            thread.CheckTerminated();
            // Installing runs only after a full download, and RunInf only after a successful
            // install.
            if (result) result = InstallFromPackage(*component, target) && component->RunInf();
            // The first failure closes the session and returns; later components stay missing.
            if (!result) {
                WinetLib().InetCloseHandle(InetHandle);
                InetHandle = nullptr;
                return false;
            }
            component->SetMissing(false);
            if (DialogInfo && DialogInfo->Wnd) ::SendMessageA(DialogInfo->Wnd, kRefreshMessage, 0, 0);
        }
    } catch (...) {
        WinetLib().InetCloseHandle(InetHandle);
        InetHandle = nullptr;
        throw;
    }
    WinetLib().InetCloseHandle(InetHandle);
    InetHandle = nullptr;
    // The flag clears only when result ended true. If no component was missing, the loop leaves
    // result false and the flag stays set.
    AnyMissingFlag = !result;
    return result;
}

int32_t TCompSetupManager::DownloadFile(TDownloadThread& thread, const std::string& url, const std::string& target,
                                        int32_t expectedSize, const std::string& statusText) {
    // Skips a non-positive size before any request; this also keeps the percent division below
    // from dividing by zero.
    if (expectedSize <= 0) return 0;
    ShowDownloadProgress(statusText, "", 0);
    TWinetLib& inet = WinetLib();
    HINET request = inet.InetOpenUrl(InetHandle, url.c_str(), kInetAcceptHeader, kInetAcceptHeaderLength, 0,
                                     reinterpret_cast<DWORD_PTR>(this));
    // Read at once, before later calls can overwrite the thread's last error.
    const DWORD openError = request ? 0 : ::GetLastError();
    // A cancel right after opening still closes the request before unwinding.
    try {
        thread.CheckTerminated();
    } catch (...) {
        if (request) inet.InetCloseHandle(request);
        throw;
    }
    if (!request) {
        // A server whose certificate does not verify: the user learns why
        // the download ended, and nothing of it is installed.
        const std::string refusal = FormatCertificateMessage(url, openError);
        // An empty text means there is nothing to show; 0 is returned either way.
        if (!refusal.empty()) ShowErrorText(refusal);
        return 0;
    }
    inet.InetSetStatusCallback(request, StatusCallback);
    int32_t total = 0;
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(target, fs::OpenMode::Create);
        std::vector<uint8_t> buffer(kInetReadSize);
        for (;;) {
            DWORD read = 0;
            // A failed read and end of data (zero bytes) both end the loop with kCompOk; the
            // returned total then decides success.
            if (!inet.InetReadFile(request, buffer.data(), kInetReadSize, &read) || read == 0) {
                ResultCode = kCompOk;
                break;
            }
            thread.CheckTerminated();
            const int32_t written = file->Write(buffer.data(), static_cast<int32_t>(read));
            thread.CheckTerminated();
            // A short write stops with kCompShortWrite, which DownloadAll treats as failure.
            if (written < static_cast<int32_t>(read)) {
                ResultCode = kCompShortWrite;
                break;
            }
            total += written;
            // Multiplying in 64 bits avoids overflow: 2,000,000 of 4,000,000 bytes gives 50.
            const int percent = static_cast<int>(static_cast<int64_t>(total) * 100 / expectedSize);
            // Calling directly lets the first chunk switch to the progress view even if wininet
            // sent no notification.
            StatusCallback(request, reinterpret_cast<DWORD_PTR>(this), 0, nullptr, 0);
            ShowDownloadProgress(statusText, "%" + std::to_string(percent) + " Done (" + FormatByteSize(total) + ")",
                                 percent);
        }
    } catch (...) {
        // OnDownloadedFile runs only if the file had been created, and only after the stream is
        // closed.
        const bool created = file != nullptr;
        file.reset();
        if (created && OnDownloadedFile) OnDownloadedFile(target);
        inet.InetCloseHandle(request);
        throw;
    }
    file.reset();
    // The stream is closed before the path is handed to OnDownloadedFile.
    if (OnDownloadedFile) OnDownloadedFile(target);
    inet.InetCloseHandle(request);
    return total;
}

}  // namespace sx
