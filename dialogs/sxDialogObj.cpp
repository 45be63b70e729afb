/*
 * Runs every dialog object through one shared procedure. Execute takes ownership of the object and
 * starts DialogBoxParamA with its address; DialogProc stores that address in the window's user
 * data at WM_INITDIALOG and sends each later message to Dispatch, which routes it to the virtual
 * handlers. WM_SHOWWINDOW posts WM_DIALOGSHOWN, and its handler runs OnShown once the dialog is
 * visible. An exception from any handler is caught in Dispatch, stored and ends the dialog;
 * Execute raises it again after the object is destroyed.
 */
#include "dialogs/sxDialogObj.h"

#include <memory>

#include "install/ovUtilsWin.h"

namespace sx {

// Set during static initialisation to the handle of the running executable.
HINSTANCE DialogInstance = ::GetModuleHandleA(nullptr);

void PumpMessage() {
    MSG message;
    // With PM_REMOVE the message leaves the queue; when none is waiting the call returns at once,
    // so work can call this between steps without blocking.
    if (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

TDialogObj::TDialogObj(HWND parentWnd, const std::string& templateName)
    : TemplateName(templateName), ParentWnd(parentWnd) {}

void TDialogObj::SetItemText(int itemId, const std::string& text) {
    HWND item = ::GetDlgItem(Wnd, itemId);
    if (item) ::SetWindowTextA(item, text.c_str());
}

void TDialogObj::InitDialog(HWND window, UINT, WPARAM, LPARAM) {
    Wnd = window;
    if (!Caption.empty()) ::SetWindowTextA(Wnd, Caption.c_str());
    if (CenterOnParent) CenterWindow(ParentWnd, Wnd);
}

bool TDialogObj::Command(UINT, WPARAM wParam, LPARAM) {
    // IDCANCEL is 2 and IDCLOSE is 8, so IDOK (1) falls outside. wParam is compared whole, so a
    // notification with a non-zero high word never matches. The end code is the id itself.
    if (wParam >= IDCANCEL && wParam <= IDCLOSE) {
        ::EndDialog(Wnd, static_cast<INT_PTR>(wParam));
        return true;
    }
    return false;
}

bool TDialogObj::WindowShown(UINT, WPARAM, LPARAM) { return true; }

bool TDialogObj::HandleMessage(UINT, WPARAM, LPARAM) { return false; }

bool TDialogObj::Execute() {
    // self destroys the object on every path out, including the rethrow below.
    std::unique_ptr<TDialogObj> self(this);
    bool result = false;
    if (!TemplateName.empty()) {
        ::DialogBoxParamA(DialogInstance, TemplateName.c_str(), ParentWnd, DialogProc,
                          reinterpret_cast<LPARAM>(this));
        // DialogBoxParamA's own return value is ignored; the answer is whatever a handler stored
        // in Result.
        result = Result;
    }
    // Copied out because failure_ dies with the object at self.reset.
    std::exception_ptr failure = failure_;
    self.reset();
    if (failure) std::rethrow_exception(failure);
    return result;
}

// Runs OnShown while the dialog is visible. A WM_DIALOGSHOWN that arrives
// while OnShown runs (its PumpMessage re-enters here) or after the dialog was
// hidden by EndDialog must not start the work a second time.
void TDialogObj::RunOnShown() {
    if (!OnShown || inOnShown_ || failure_ || !::IsWindowVisible(Wnd)) return;
    // A scope guard, so inOnShown_ is cleared even when OnShown throws and its exception reaches
    // Dispatch's catch.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(inOnShown_);
    OnShown(this);
}

INT_PTR TDialogObj::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        switch (message) {
            case WM_INITDIALOG:
                InitDialog(window, message, wParam, lParam);
                return TRUE;
            case WM_SHOWWINDOW:
                WindowShown(message, wParam, lParam);
                ::PostMessageA(window, WM_DIALOGSHOWN, 0, 0);
                return FALSE;
            case WM_COMMAND:
                return Command(message, wParam, lParam) ? TRUE : FALSE;
            case WM_DIALOGSHOWN:
                ::SetForegroundWindow(window);
                RunOnShown();
                return TRUE;
            default:
                return HandleMessage(message, wParam, lParam) ? TRUE : FALSE;
        }
    } catch (...) {
        // Keep the first failure; Execute raises it once the window is gone.
        if (!failure_) failure_ = std::current_exception();
        ::EndDialog(window, IDABORT);
        // FALSE for WM_INITDIALOG tells the dialog manager not to set the default focus.
        return message == WM_INITDIALOG ? FALSE : TRUE;
    }
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TDialogObj* dialog;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<TDialogObj*>(lParam);
        if (!dialog) return FALSE;
        ::SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    } else {
        // Messages before WM_INITDIALOG (WM_SETFONT ...) reach no object.
        dialog = reinterpret_cast<TDialogObj*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (!dialog) return FALSE;
    }
    return dialog->Dispatch(window, message, wParam, lParam);
}

bool TSEDialog::Execute() {
    // Only one message is dispatched; any others stay queued.
    PumpMessage();
    return TDialogObj::Execute();
}

}  // namespace sx
