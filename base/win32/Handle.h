// Thin, non-copyable owners of Win32 handles.
#pragma once

#include <windows.h>

#include <utility>

namespace sx::win {

// Owns a kernel handle (file, process, thread, event) and closes it.
class TScopedHandle {
public:
    explicit TScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~TScopedHandle() { Reset(); }
    TScopedHandle(const TScopedHandle&) = delete;
    TScopedHandle& operator=(const TScopedHandle&) = delete;
    TScopedHandle(TScopedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle = nullptr) {
        if (Valid()) ::CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

// Owns a loaded library and frees it.
class TScopedLibrary {
public:
    explicit TScopedLibrary(HMODULE module = nullptr) : module_(module) {}
    ~TScopedLibrary() { Reset(); }
    TScopedLibrary(const TScopedLibrary&) = delete;
    TScopedLibrary& operator=(const TScopedLibrary&) = delete;

    HMODULE Get() const { return module_; }
    void Reset(HMODULE module = nullptr) {
        if (module_) ::FreeLibrary(module_);
        module_ = module;
    }
    HMODULE Release() { return std::exchange(module_, nullptr); }

private:
    HMODULE module_;
};

}  // namespace sx::win
