// The uninstaller's final notice when something is left: a message and the
// list of the items that could not be removed (or wait for the restart),
// in a scrolling box. Template DLG_UNINST_REPORT of the program's own
// resources.
#pragma once

#include <string>

#include "dialogs/sxDialogObj.h"

namespace sx {

class TUninstallReportDlg : public TSEDialog {
public:
    TUninstallReportDlg(const std::string& caption, const std::string& message, const std::string& items);
    void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Command(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string MessageText;
    std::string ItemsText;
};

// Shows the notice; items are lines separated by CR LF. Never a result.
void ShowUninstallReport(const std::string& caption, const std::string& message, const std::string& items);

}  // namespace sx
