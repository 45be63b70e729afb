// The download dialog (INET_SETUP_DLG) and its model: the component list
// with sizes and web locations, then the progress of the download thread.
//
// The worker thread changes the dialog only through synchronous messages:
// to the controls, or to the dialog itself (kShowProgressMessage,
// kRefreshMessage) for what creates windows or rebuilds the model, so that
// those steps run on the dialog's own thread.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/StringList.h"

namespace sx {

class TCompSetupManager;
class TLVDialogInfoOV;

struct TLVColumnOV {
    std::string Caption;
    int32_t Width = 0;
};

class TLVColumnsOV : public std::vector<std::unique_ptr<TLVColumnOV>> {
public:
    void Add(const std::string& caption, int32_t width) {
        push_back(std::make_unique<TLVColumnOV>(TLVColumnOV{caption, width}));
    }
};

struct TLVItemOV {
    std::string Caption;
    TStringList SubItems;        // texts of columns 2, 3, ...
    const std::string* Data = nullptr;  // the component's description; not shown
    int32_t ImageIndex = 0;
};

class TLVItemsOV : public std::vector<std::unique_ptr<TLVItemOV>> {};

// Dialog states; they only move forward.
constexpr uint8_t kDlgIdle = 0;
constexpr uint8_t kDlgPreparing = 1;
constexpr uint8_t kDlgDownloading = 2;
constexpr uint8_t kDlgTerminating = 3;

// WM_COMMAND id that the worker posts when it ends without a user abort.
constexpr WPARAM kFinishedCommand = 200;
// End code of the download dialog.
constexpr INT_PTR kDownloadDlgEnd = 7;

// Private messages of the download dialog, sent by the worker.
constexpr UINT kShowProgressMessage = WM_APP + 1;
constexpr UINT kRefreshMessage = WM_APP + 2;

class TLVDialogInfoOV {
public:
    using TEvent = std::function<void(TLVDialogInfoOV&)>;
    TLVDialogInfoOV();
    ~TLVDialogInfoOV();
    TLVDialogInfoOV(const TLVDialogInfoOV&) = delete;
    TLVDialogInfoOV& operator=(const TLVDialogInfoOV&) = delete;

    TEvent OnOk;
    TEvent OnCancel;
    TEvent OnFinished;
    HIMAGELIST ImageList = nullptr;
    HWND Wnd = nullptr;
    HWND ParentWnd = nullptr;
    TLVColumnsOV Columns;
    TLVItemsOV Items;
    std::string StatusText;
    std::string InfoText;
    std::string OkText;
    std::string CancelText;
    std::atomic<uint8_t> State{kDlgIdle};

    // Runs on the dialog's thread or through synchronous messages to it.
    void SetInstructionText(const std::string& text);
    void SetDownloadProgress(const std::string& line1, const std::string& line2, int position);
    void SetTerminatingText(const std::string& text);
    void RefreshList();
    void ShowProgressLayout();
    void Layout();
    void InsertItems();
    // The text of a list cell: column 0 the caption, column k sub-item k-1,
    // empty beyond them.
    std::string CellText(int item, int subItem) const;

    // Set by the manager when a worker may call back (posting WM_COMMAND 200).
    TCompSetupManager* Manager = nullptr;
    // A handler raised the silent abort; the dialog was ended for it.
    bool AbortRaised = false;
};

// Runs INET_SETUP_DLG from the program's module with the model; returns the
// end code.
INT_PTR ListViewDlgExecute(TLVDialogInfoOV& model);

// Fill the model of the download dialog from the manager's components.
void InitializeDialogInfo(TCompSetupManager& manager, TLVDialogInfoOV& model);
void FillDownloadList(TCompSetupManager& manager, TLVDialogInfoOV& model);

// Texts of the dialog.
constexpr const char* kPreparingText =
    "Brightfold Internet Setup now is preparing to download the required component(s). Please wait...\r\n\r\n"
    "To terminate the setup at any time, click the Abort button. You can continue the interrupted downloading "
    "later.";
constexpr const char* kAbortQuestion =
    "This will terminate the setup. You can continue it later.\r\n\r\nAre you sure you want to exit setup?";

}  // namespace sx
