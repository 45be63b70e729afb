// Support for GUI tests that run a dialog on the test's thread while a
// driver thread plays the user.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "dialogs/sxDialogObj.h"
#include "tests/gui/GuiDriver.h"

namespace sx::gui {

// Skips without a display; restores DialogInstance after each test.
class GuiTest : public ::testing::Test {
public:
    // Where the screenshots of the GUI tests go (created on demand).
    static std::string ScreenshotPath(const std::string& name);

protected:
    void SetUp() override {
        if (!DisplayAvailable()) GTEST_SKIP() << "no display";
        savedInstance_ = DialogInstance;
    }
    void TearDown() override {
        if (savedInstance_) DialogInstance = savedInstance_;
    }

private:
    HINSTANCE savedInstance_ = nullptr;
};

// Runs user on a second thread while the calling thread runs show(), and
// returns what show() returned. Should user fail to close the dialog, the
// thread closes every dialog of this process that is still up (IDCANCEL),
// so that a failing test ends instead of hanging.
template <class Show>
auto DriveDialog(const std::function<void()>& user, Show show) {
    std::thread driver([&] {
        user();
        WaitUntil([] {
            TDialogQuery own;
            own.processId = ::GetCurrentProcessId();
            HWND left = FindDialog(own);
            if (left) ::PostMessageA(left, WM_COMMAND, IDCANCEL, 0);
            return left == nullptr;
        });
    });
    struct Joiner {
        std::thread& thread;
        ~Joiner() { thread.join(); }
    } joiner{driver};
    return show();
}

// Counts the windows the calling thread creates while it lives.
class WindowCreationCounter {
public:
    WindowCreationCounter();
    ~WindowCreationCounter();
    bool Active() const { return hook_ != nullptr; }
    int Count() const { return count_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    HHOOK hook_;
    static thread_local int count_;
};

}  // namespace sx::gui
