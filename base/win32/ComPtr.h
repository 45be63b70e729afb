// COM helpers: an owning interface pointer and the COM initialisation of one
// call or test.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <utility>

namespace sx::win {

// Owns one reference to a COM interface and releases it.
template <typename T>
class TComPtr {
public:
    TComPtr() = default;
    ~TComPtr() { Reset(); }
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;

    T* Get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // Releases the held reference and gives the slot for an out-parameter.
    T** Put() {
        Reset();
        return &ptr_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset() {
        if (ptr_) ptr_->Release();
        ptr_ = nullptr;
    }

private:
    T* ptr_ = nullptr;
};

// CoInitialize for the lifetime of the object; CoUninitialize only when the
// initialisation succeeded (also when COM was already initialised, S_FALSE).
class TComInit {
public:
    TComInit() : result_(::CoInitialize(nullptr)) {}
    ~TComInit() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    TComInit(const TComInit&) = delete;
    TComInit& operator=(const TComInit&) = delete;
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

}  // namespace sx::win
