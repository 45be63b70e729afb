// sxdialog_demo: shows one setup dialog, for tests that drive it from
// another process (sxguidriver) as they will drive the setup program.
//
//   sxdialog_demo KIND [DIALOGS.DLL]
//
// KIND is password, progress, notify, license or confirm. With a dialogs
// library, the templates come from it. Exit code: 1 when the dialog
// returned true, 0 when false, 2 on a usage error. The password is
// "secret"; the progress dialog runs until it is cancelled (at most a
// minute) and then reports success false.
#include <windows.h>

#include <cstring>
#include <string>

#include "dialogs/sxDialogs.h"
#include "dialogs/sxDialogsSL.h"

using namespace sx;

namespace {

bool IsSecret(void*, const std::string& password) { return password == "secret"; }

void RunUntilCancelled(TDialogObj* sender) {
    auto* dialog = static_cast<TProgressDlg*>(sender);
    DWORD start = ::GetTickCount();
    int position = 3;
    while (::GetTickCount() - start < 60000) {
        position = position >= 100 ? 3 : position + 1;
        if (!dialog->SetProgress(position)) {
            EndProgressDlg(dialog, false);
            return;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        PumpMessage();
    }
    EndProgressDlg(dialog, true);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (argc > 2) {
        HMODULE library = ::LoadLibraryA(argv[2]);
        if (!library) return 2;
        DialogInstance = library;
    }
    const std::string kind = argv[1];
    bool result;
    if (kind == "password") {
        result = ShowPasswordDlg("", "Please enter the password:", "Invalid password", "OK", "Cancel", nullptr,
                                 IsSecret);
    } else if (kind == "progress") {
        result = (new TProgressDlg(nullptr, "", "Extracting files...", "Cancel", RunUntilCancelled))->Execute();
    } else if (kind == "notify") {
        result = ShowMessageDlg("", "Setup completed.", "OK");
    } else if (kind == "license") {
        result = ShowLicenseDlg("Licence agreement.\r\nSecond line.");
    } else if (kind == "confirm") {
        result = ShowConfirmDlg("", "Install the product?", "Yes", "No");
    } else {
        return 2;
    }
    return result ? 1 : 0;
}
