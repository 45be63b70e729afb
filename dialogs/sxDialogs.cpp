/*
 * Defines the notice, confirmation and progress dialogs on top of TSEDialog. Each constructor
 * picks its template and copies the caption and texts. Each InitDialog fills the template's
 * controls after the base has set up the window. Each Command decides when the dialog ends and
 * what Result becomes. The progress dialog leaves ending to its work routine, which runs as
 * OnShown and learns of cancellation from SetProgress.
 */
#include "dialogs/sxDialogs.h"

#include <commctrl.h>

#include <utility>

#include "dialogs/sxDialogIds.h"

namespace sx {

namespace {
// Ends a dialog whose Result mirrors a yes/no answer: ids 2, 6, 7 and 8.
bool EndYesNo(TDialogObj& dialog, WPARAM wParam) {
    // Esc sends IDCANCEL. Cancel, No and the close box end the dialog with Result false, and the
    // end code is the id.
    if (wParam == IDCANCEL || wParam == IDYES || wParam == IDNO || wParam == IDCLOSE) {
        dialog.Result = wParam == IDYES;
        ::EndDialog(dialog.Wnd, static_cast<INT_PTR>(wParam));
        return true;
    }
    return false;
}
}  // namespace

TMessageDlg::TMessageDlg(HWND parentWnd, const std::string& caption, const std::string& message,
                         const std::string& buttonText)
    : TSEDialog(parentWnd, "DLG_NOTIFY"), MessageText(message), ButtonText(buttonText) {
    Caption = caption;
}

void TMessageDlg::InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TSEDialog::InitDialog(window, message, wParam, lParam);
    SetItemText(IDC_DLG_TEXT, MessageText);
    SetItemText(IDOK, ButtonText);
}

bool TMessageDlg::Command(UINT, WPARAM, LPARAM) {
    ::EndDialog(Wnd, 0);
    return true;
}

TConfirmDlg::TConfirmDlg(HWND parentWnd, const std::string& caption, const std::string& message,
                         const std::string& yesText, const std::string& noText)
    : TSEDialog(parentWnd, "DLG_CONFIRM"), MessageText(message), YesText(yesText), NoText(noText) {
    Caption = caption;
}

void TConfirmDlg::InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TSEDialog::InitDialog(window, message, wParam, lParam);
    SetItemText(IDC_DLG_TEXT, MessageText);
    SetItemText(IDYES, YesText);
    SetItemText(IDNO, NoText);
}

bool TConfirmDlg::Command(UINT, WPARAM wParam, LPARAM) { return EndYesNo(*this, wParam); }

TProgressDlg::TProgressDlg(HWND parentWnd, const std::string& caption, const std::string& message,
                           const std::string& cancelText, TDialogEvent work)
    : TSEDialog(parentWnd, "DLG_PROGRESS"), MessageText(message), CancelText(cancelText) {
    Caption = caption;
    // As OnShown the work starts only once the dialog is visible, inside the modal loop.
    OnShown = std::move(work);
    // The template's progress bar needs its window class registered.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
}

void TProgressDlg::InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TSEDialog::InitDialog(window, message, wParam, lParam);
    SetItemText(IDC_DLG_TEXT, MessageText);
    SetItemText(IDCANCEL, CancelText);
    // The bar starts at 3 before the work reports anything; the cancel answer is ignored here.
    SetProgress(3);
}

bool TProgressDlg::Command(UINT, WPARAM wParam, LPARAM) {
    // Cancel and the close box do not end the dialog; only the work routine can, through
    // EndProgressDlg.
    if (wParam >= IDCANCEL && wParam <= IDCLOSE) {
        Cancelled = true;
        return true;
    }
    return false;
}

bool TProgressDlg::SetProgress(int position) {
    ::SendDlgItemMessageA(Wnd, IDC_DLG_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    return !Cancelled;
}

void EndProgressDlg(TProgressDlg* dialog, bool success) {
    // Result is set before EndDialog so that Execute reads it once the modal loop returns; Execute
    // does not use the code 1.
    dialog->Result = success;
    ::EndDialog(dialog->Wnd, 1);
}

bool ShowMessageDlg(const std::string& caption, const std::string& message, const std::string& buttonText) {
    // The object is created here and destroyed by Execute; Result is never set, so this is always
    // false.
    return (new TMessageDlg(nullptr, caption, message, buttonText))->Execute();
}

bool ShowConfirmDlg(const std::string& caption, const std::string& message, const std::string& yesText,
                    const std::string& noText) {
    return (new TConfirmDlg(nullptr, caption, message, yesText, noText))->Execute();
}

}  // namespace sx
