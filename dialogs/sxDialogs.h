// The general setup dialogs: the one-button notice, the yes/no confirmation
// and the progress dialog with its work routine.
//
// Each entry function builds its dialog object with no owner window, runs
// it and returns its result; the object is gone afterwards. An empty caption
// keeps the template's own title.
#pragma once

#include <string>

#include "dialogs/sxDialogObj.h"

namespace sx {

// DLG_NOTIFY: a message and one button. Any command ends it; never a result.
class TMessageDlg : public TSEDialog {
public:
    TMessageDlg(HWND parentWnd, const std::string& caption, const std::string& message,
                const std::string& buttonText);
    void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Command(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string MessageText;
    std::string ButtonText;
};

// DLG_CONFIRM: true for Yes; No, Esc and the close box are No.
class TConfirmDlg : public TSEDialog {
public:
    TConfirmDlg(HWND parentWnd, const std::string& caption, const std::string& message,
                const std::string& yesText, const std::string& noText);
    void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Command(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string MessageText;
    std::string YesText;
    std::string NoText;
};

// DLG_PROGRESS: runs the work routine (OnShown) inside its modal loop. The
// routine reports progress with SetProgress, calls PumpMessage between
// steps, and ends the dialog with EndProgressDlg. Cancel only sets
// Cancelled; the routine learns of it from SetProgress.
class TProgressDlg : public TSEDialog {
public:
    TProgressDlg(HWND parentWnd, const std::string& caption, const std::string& message,
                 const std::string& cancelText, TDialogEvent work);
    void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Command(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Moves the bar to position (percent, 0 to 100); false once cancelled.
    bool SetProgress(int position);

    bool Cancelled = false;
    std::string MessageText;
    std::string CancelText;
};

// Sets the dialog's result to success and ends it (code 1).
void EndProgressDlg(TProgressDlg* dialog, bool success);

// Always false, whichever way the notice is closed.
bool ShowMessageDlg(const std::string& caption, const std::string& message, const std::string& buttonText);
// True only when the Yes button was pressed.
bool ShowConfirmDlg(const std::string& caption, const std::string& message, const std::string& yesText,
                    const std::string& noText);

}  // namespace sx
