// A small driver for testing windows as a user meets them, under Wine and
// Xvfb or on Windows. It finds dialogs by title or by template, reads the
// texts of their controls, types into edits, presses buttons and keys,
// closes with the close box and saves screenshots.
//
// Every function works on windows of another thread or another process
// (through window messages), so a test drives a dialog from a second thread
// while the first one runs it, or a driver program drives another program.
// Waiting is always for a condition with a time bound, never a fixed sleep.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sx::gui {

constexpr DWORD kDefaultTimeoutMs = 10000;

// Polls condition (every 10 ms, dispatching nothing) until it is true or
// timeoutMs has passed; returns its last value.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kDefaultTimeoutMs);

// True when windows can be created (under Wine: an X display is there).
bool DisplayAvailable();

// One control of a dialog template.
struct TTemplateItem {
    int id = 0;
    std::string className;  // "BUTTON", "EDIT", "STATIC", ... or the class name
    std::string text;       // text or resource name ("#N" for an ordinal)
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

// A dialog template as stored in a module (DIALOG or DIALOGEX form).
struct TDialogTemplate {
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int fontSize = 0;
    std::string fontName;
    std::vector<TTemplateItem> items;
};

// Reads template name of module; throws std::runtime_error when it is
// missing or malformed (every read is bounded by the resource's size).
TDialogTemplate ReadDialogTemplate(HMODULE module, const char* name);

// What identifies a dialog on the screen.
struct TDialogQuery {
    std::string title;            // exact window text; empty matches any
    std::vector<int> controlIds;  // ids that must all be present
    DWORD processId = 0;          // 0 matches any process

    // The title and control ids of a template (title left out when
    // matchTitle is false, for a dialog whose caption the program sets).
    static TDialogQuery ForTemplate(HMODULE module, const char* name, bool matchTitle = true);
};

// A visible top-level dialog ("#32770") matching query, or nullptr.
HWND FindDialog(const TDialogQuery& query);
// Waits until such a dialog is visible (a modal dialog becomes visible only
// after WM_INITDIALOG, so its texts are final); nullptr on timeout.
HWND WaitForDialog(const TDialogQuery& query, DWORD timeoutMs = kDefaultTimeoutMs);
// Waits until window is gone or hidden.
bool WaitForClose(HWND window, DWORD timeoutMs = kDefaultTimeoutMs);

std::string WindowText(HWND window);
std::string ItemText(HWND dialog, int itemId);
// The control that has the keyboard focus in window's thread.
HWND FocusedWindow(HWND window);
bool IsEnabled(HWND dialog, int itemId);

// Types text into control itemId, one WM_CHAR per character, as the
// keyboard would after translation; returns when all were handled.
bool TypeText(HWND dialog, int itemId, const std::string& text);
// Replaces the whole text of a control at once (as a paste or a password
// manager would); the control reports the change as usual.
bool ReplaceText(HWND dialog, int itemId, const std::string& text);
// Clicks a button (BM_CLICK); returns when its command was handled.
bool PressButton(HWND dialog, int itemId);
// Presses and releases a key in the control that has the focus (or the
// dialog); the dialog's message loop sees it as keyboard input. Returns at
// once: wait for its effect.
bool PressKey(HWND dialog, WORD virtualKey);
// The close box of the caption.
bool PressCloseBox(HWND dialog);
// Selects a folder in the shell's folder browser (also one of another
// process) and waits until its tree shows that folder as selected.
bool SelectBrowserFolder(HWND browser, const std::string& path, DWORD timeoutMs = kDefaultTimeoutMs);

// The ids of the visible controls of dialog that do not lie wholly inside
// its client area (cut off by the frame, at any DPI).
std::vector<int> ControlsOutsideClient(HWND dialog);

// Saves the screen area of window (the whole screen when nullptr) as a
// 24-bit BMP file, after making sure the window has painted.
bool SaveScreenshot(HWND window, const std::string& bmpPath);

}  // namespace sx::gui
