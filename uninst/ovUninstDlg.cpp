/*
 * Shows the uninstaller's closing notice. The constructor keeps the caption and the two texts,
 * InitDialog puts them into the template's controls after the base setup, and Command closes the
 * dialog when OK or any button from IDCANCEL to IDCLOSE is pressed.
 */
#include "uninst/ovUninstDlg.h"

#include "dialogs/sxDialogIds.h"
#include "uninst/ovUninstIds.h"

namespace sx {

TUninstallReportDlg::TUninstallReportDlg(const std::string& caption, const std::string& message,
                                         const std::string& items)
    : TSEDialog(nullptr, "DLG_UNINST_REPORT"), MessageText(message), ItemsText(items) {
    Caption = caption;
}

void TUninstallReportDlg::InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TSEDialog::InitDialog(window, message, wParam, lParam);
    SetItemText(IDC_DLG_TEXT, MessageText);
    SetItemText(IDC_UNINST_ITEMS, ItemsText);
}

bool TUninstallReportDlg::Command(UINT, WPARAM wParam, LPARAM) {
    if (HIWORD(wParam) == EN_SETFOCUS) {
        // The list opens without the selection an edit shows on focus.
        ::SendDlgItemMessageA(Wnd, IDC_UNINST_ITEMS, EM_SETSEL, static_cast<WPARAM>(-1), 0);
        return true;
    }
    // The whole wParam is compared, so only notification code 0 (a button click) with these ids
    // closes the dialog.
    if (wParam == IDOK || (wParam >= IDCANCEL && wParam <= IDCLOSE)) {
        ::EndDialog(Wnd, static_cast<INT_PTR>(wParam));
        return true;
    }
    return false;
}

void ShowUninstallReport(const std::string& caption, const std::string& message, const std::string& items) {
    (new TUninstallReportDlg(caption, message, items))->Execute();
}

}  // namespace sx
