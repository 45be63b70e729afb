/*
 * Builds screenshot paths tagged with the screen's DPI, and counts windows created on one thread
 * through a CBT hook.
 */
#include "tests/gui/GuiTest.h"

namespace sx::gui {

// Per thread, since the hook watches only its installing thread; each new counter resets it.
thread_local int WindowCreationCounter::count_ = 0;

std::string GuiTest::ScreenshotPath(const std::string& name) {
    ::CreateDirectoryA("screenshots", nullptr);
    // Pictures taken at another DPI than 96 say so in their names.
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // At 144 DPI, "dialog" gives screenshots\dialog-144dpi.bmp.
    return "screenshots\\" + name + (dpi == 96 ? std::string() : "-" + std::to_string(dpi) + "dpi") + ".bmp";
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
