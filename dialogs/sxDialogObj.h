// The dialog-object layer: every modal dialog of the setup run is a dialog
// template driven by one object and one shared dialog procedure.
//
// An object names its template, carries the texts for the template's
// controls, runs the dialog modally through DialogBoxParamA and hands back
// one boolean. Subclasses override InitDialog and Command. Long work runs
// inside the modal loop: OnShown fires once the dialog is visible, and the
// work keeps the dialog alive with PumpMessage.
//
// Objects are created with new and consumed by Execute, which destroys them
// before it returns. No C++ exception ever crosses the window manager: one
// raised inside a handler or the OnShown routine ends the dialog and is
// raised again from Execute once the dialog window is gone.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

namespace sx {

// Posted to a dialog each time it is shown; the handler runs OnShown.
constexpr UINT WM_DIALOGSHOWN = WM_USER + 100;

// The module from which every dialog template (and every icon that a
// template names) is loaded. Starts as the program's own module; the setup
// run may point it at a resource library and owns that library.
extern HINSTANCE DialogInstance;

// Removes and dispatches at most one pending message of the calling thread.
void PumpMessage();

class TDialogObj;
// An event with the dialog object as its sender; tested before each call.
using TDialogEvent = std::function<void(TDialogObj* sender)>;

class TDialogObj {
public:
    TDialogObj(HWND parentWnd, const std::string& templateName);
    virtual ~TDialogObj() = default;
    TDialogObj(const TDialogObj&) = delete;
    TDialogObj& operator=(const TDialogObj&) = delete;

    // Puts text into control id when the template has it; skips it otherwise.
    virtual void SetItemText(int itemId, const std::string& text);
    // WM_INITDIALOG: stores Wnd, sets Caption when not empty, centres the
    // dialog when CenterOnParent. Subclasses call it first.
    virtual void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // WM_COMMAND with the full wParam. The base ends the dialog for ids 2 to
    // 8 (IDCANCEL ... IDCLOSE) and reports them handled; IDOK is left alone.
    virtual bool Command(UINT message, WPARAM wParam, LPARAM lParam);
    // WM_SHOWWINDOW; the base does nothing.
    virtual bool WindowShown(UINT message, WPARAM wParam, LPARAM lParam);
    // Every other message once the object is attached; the base handles none.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs the dialog modally and destroys the object; returns Result (false
    // when TemplateName is empty or the template cannot be loaded). Raises
    // again an exception that a handler or OnShown raised.
    virtual bool Execute();

    std::string TemplateName;
    HWND ParentWnd;
    HWND Wnd = nullptr;
    bool Result = false;
    std::string Caption;
    TDialogEvent OnShown;
    bool CenterOnParent = true;

private:
    friend INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RunOnShown();

    std::exception_ptr failure_;  // raised again by Execute
    bool inOnShown_ = false;      // OnShown is running (PumpMessage re-enters)
};

// The base of the setup dialogs: Execute first dispatches one pending
// message, so that a window the run left behind gets its last message.
class TSEDialog : public TDialogObj {
public:
    using TDialogObj::TDialogObj;
    bool Execute() override;
};

// The one dialog procedure of every dialog object.
INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace sx
