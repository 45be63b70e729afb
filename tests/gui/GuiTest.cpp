#include "tests/gui/GuiTest.h"

namespace sx::gui {

thread_local int WindowCreationCounter::count_ = 0;

std::string GuiTest::ScreenshotPath(const std::string& name) {
    ::CreateDirectoryA("screenshots", nullptr);
    return "screenshots\\" + name + ".bmp";
}

WindowCreationCounter::WindowCreationCounter()
    : hook_(::SetWindowsHookExA(WH_CBT, Hook, nullptr, ::GetCurrentThreadId())) {
    count_ = 0;
}

WindowCreationCounter::~WindowCreationCounter() {
    if (hook_) ::UnhookWindowsHookEx(hook_);
}

LRESULT CALLBACK WindowCreationCounter::Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) ++count_;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace sx::gui
