/*
 * Shows the need-download question as a modal dialog and returns the chosen option.
 * ShowNeedDownloadDlg stores the question in a function-local static, which the dialog procedure
 * reads at WM_INITDIALOG. The procedure tracks the selected radio button in answer and ends the
 * dialog with it on OK or a double-click, or with 0 on Cancel.
 */
#include "compsetup/AskDownload.h"

#include <windows.h>

#include "compsetup/CompDialogIds.h"
#include "install/ovUtilsWin.h"

namespace sx {

namespace {

// The question of the running dialog, kept for the whole process.
std::string& QuestionText() {
    static std::string text;
    return text;
}

// The current choice, set back to 1 at every WM_INITDIALOG so a reopened dialog starts on the
// automatic download.
int answer = 1;

INT_PTR CALLBACK NeedDownloadProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CenterWindow(nullptr, dialog);
            ::SetDlgItemTextA(dialog, IDC_NEED_QUESTION, ExpandLineBreaks(QuestionText()).c_str());
            ::CheckRadioButton(dialog, IDC_NEED_AUTOMATIC, IDC_NEED_LOCAL, IDC_NEED_AUTOMATIC);
            answer = 1;
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDOK) {
                ::EndDialog(dialog, answer);
            } else if (id == IDCANCEL) {
                ::EndDialog(dialog, 0);
            } else if (id >= IDC_NEED_AUTOMATIC && id <= IDC_NEED_LOCAL) {
                // Radio ids 101..103 map to answers 1..3, e.g. IDC_NEED_MANUAL (102) gives 2.
                answer = id - 100;
                if (HIWORD(wParam) == BN_DOUBLECLICKED) ::EndDialog(dialog, answer);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

int ShowNeedDownloadDlg(const std::string& question) {
    QuestionText() = question;
    const INT_PTR result =
        ::DialogBoxParamA(::GetModuleHandleA(nullptr), "NEED_DOWNLOAD_DLG", nullptr, NeedDownloadProc, 0);
    // A negative result (the dialog could not be created) counts as Cancel.
    return result < 0 ? 0 : static_cast<int>(result);
}

}  // namespace sx
