/*
 * Holds the password prompt and the licence agreement dialogs. On OK the password dialog reads the
 * entry and passes it, with the caller's data pointer, to the validation callback. It then either
 * ends with Result true or shows InvalidText and reselects the entry; any edit clears that error
 * line. The licence dialog shows the agreement, opens it at its top through the focus handling
 * below, and returns true only for Yes.
 */
#include "dialogs/sxDialogsSL.h"

#include "dialogs/sxDialogIds.h"

namespace sx {

TPasswordDlg::TPasswordDlg(HWND parentWnd, const std::string& caption, const std::string& prompt,
                           const std::string& invalidText, const std::string& okText,
                           const std::string& cancelText, void* data, TValidatePassword validatePassword)
    : TSEDialog(parentWnd, "DLG_PASSWORD"),
      ValidatePassword(validatePassword),
      ValidateData(data),
      PromptText(prompt),
      OkText(okText),
      CancelText(cancelText),
      InvalidText(invalidText) {
    Caption = caption;
}

void TPasswordDlg::InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TSEDialog::InitDialog(window, message, wParam, lParam);
    SetItemText(IDC_DLG_TEXT, PromptText);
    SetItemText(IDOK, OkText);
    SetItemText(IDCANCEL, CancelText);
    // The error line stays blank until a password is refused.
    SetItemText(IDC_DLG_ERROR, "");
}

bool TPasswordDlg::Command(UINT, WPARAM wParam, LPARAM) {
    // EN_CHANGE comes in WM_COMMAND with the notification in the high word and the control id in
    // the low word, so each edit clears a stale error.
    if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == IDC_DLG_PASSWORD) {
        SetItemText(IDC_DLG_ERROR, "");
        return true;
    }
    if (wParam == IDOK) {
        // One extra byte for the terminator; GetDlgItemTextA truncates a longer entry to
        // kMaxPasswordLength characters.
        char buffer[kMaxPasswordLength + 1] = {};
        ::GetDlgItemTextA(Wnd, IDC_DLG_PASSWORD, buffer, sizeof(buffer));
        std::string password(buffer);
        ::SecureZeroMemory(buffer, sizeof(buffer));
        // Without a callback every password is refused, and the dialog stays open until it is
        // cancelled.
        bool accepted = ValidatePassword && ValidatePassword(ValidateData, password);
        if (accepted) {
            Result = true;
            ::EndDialog(Wnd, IDOK);
        } else {
            SetItemText(IDC_DLG_ERROR, InvalidText);
            // The focus goes back to the entry with all its text selected, so the next keystroke
            // replaces it.
            HWND edit = ::GetDlgItem(Wnd, IDC_DLG_PASSWORD);
            ::SetFocus(edit);
            ::SendMessageA(edit, EM_SETSEL, 0, -1);
        }
        return true;
    }
    // Cancel and the close box end the dialog with Result false.
    if (wParam >= IDCANCEL && wParam <= IDCLOSE) {
        ::EndDialog(Wnd, static_cast<INT_PTR>(wParam));
        return true;
    }
    return false;
}

TLicenseDlg::TLicenseDlg(HWND parentWnd, const std::string& agreement)
    : TSEDialog(parentWnd, "DLG_LICENSE"), AgreementText(agreement) {}

void TLicenseDlg::InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TSEDialog::InitDialog(window, message, wParam, lParam);
    SetItemText(IDC_DLG_TEXT, AgreementText);
}

// The dialog manager gives the text the focus with all of it selected, and
// the EN_SETFOCUS handler below collapses that selection to its end, where
// the caret then stays: without this the agreement would open scrolled to
// its last line.
bool TLicenseDlg::WindowShown(UINT, WPARAM wParam, LPARAM) {
    // A non-zero wParam means the window is being shown, not hidden.
    if (wParam) {
        HWND text = ::GetDlgItem(Wnd, IDC_DLG_TEXT);
        ::SendMessageA(text, EM_SETSEL, 0, 0);
        ::SendMessageA(text, EM_SCROLLCARET, 0, 0);
    }
    return true;
}

bool TLicenseDlg::Command(UINT, WPARAM wParam, LPARAM) {
    // Any control's EN_SETFOCUS is handled, but only the agreement text is reset; a start of -1
    // removes the selection and leaves the caret where it is.
    if (HIWORD(wParam) == EN_SETFOCUS) {
        // Drop the selection an edit control shows when it gets the focus.
        ::SendDlgItemMessageA(Wnd, IDC_DLG_TEXT, EM_SETSEL, static_cast<WPARAM>(-1), 0);
        return true;
    }
    if (wParam == IDCANCEL || wParam == IDYES || wParam == IDNO || wParam == IDCLOSE) {
        // Same rule as a yes/no answer: only IDYES gives true.
        Result = wParam == IDYES;
        ::EndDialog(Wnd, static_cast<INT_PTR>(wParam));
        return true;
    }
    return false;
}

bool ShowPasswordDlg(const std::string& caption, const std::string& prompt, const std::string& invalidText,
                     const std::string& okText, const std::string& cancelText, void* data,
                     TValidatePassword validatePassword) {
    // True only when the callback accepted the typed password.
    return (new TPasswordDlg(nullptr, caption, prompt, invalidText, okText, cancelText, data,
                             validatePassword))
        ->Execute();
}

// True only when Yes was pressed.
bool ShowLicenseDlg(const std::string& agreement) { return (new TLicenseDlg(nullptr, agreement))->Execute(); }

}  // namespace sx
