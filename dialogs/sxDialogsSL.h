// The setup run's own dialogs: the password prompt and the licence
// agreement.
#pragma once

#include <string>

#include "dialogs/sxDialogObj.h"

namespace sx {

// Decides whether the entered password is right; data is the caller's.
using TValidatePassword = bool (*)(void* data, const std::string& password);

// DLG_PASSWORD: asks until the callback accepts a password or the user
// cancels. A rejected password shows the invalid-password line, which goes
// away at the next edit. At most 127 characters are passed on.
class TPasswordDlg : public TSEDialog {
public:
    static constexpr int kMaxPasswordLength = 127;

    TPasswordDlg(HWND parentWnd, const std::string& caption, const std::string& prompt,
                 const std::string& invalidText, const std::string& okText, const std::string& cancelText,
                 void* data, TValidatePassword validatePassword);
    void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Command(UINT message, WPARAM wParam, LPARAM lParam) override;

    TValidatePassword ValidatePassword;
    void* ValidateData;
    std::string PromptText;
    std::string OkText;
    std::string CancelText;
    std::string InvalidText;
};

// DLG_LICENSE: the agreement text; true only for Yes.
class TLicenseDlg : public TSEDialog {
public:
    TLicenseDlg(HWND parentWnd, const std::string& agreement);
    void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Command(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Opens the agreement at its first line.
    bool WindowShown(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string AgreementText;
};

// True only when validatePassword accepted a password.
bool ShowPasswordDlg(const std::string& caption, const std::string& prompt, const std::string& invalidText,
                     const std::string& okText, const std::string& cancelText, void* data,
                     TValidatePassword validatePassword);
// True only when Yes was pressed; the title is always the template's.
bool ShowLicenseDlg(const std::string& agreement);

}  // namespace sx
