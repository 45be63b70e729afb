/*
 * Runs the modal download dialog and links it to the component manager. TLVDialogInfoOV holds the
 * dialog state (columns, items, texts, State and callbacks) and drives the controls by their item
 * ids. DownloadDlgProc finds the model through GWLP_USERDATA, which is set at WM_INITDIALOG. The
 * manager side fills the model with missing components and routes Download, Abort and the finish
 * command to StartDownload, AbortDownload and CloseDownload. The worker sends kShowProgressMessage
 * and kRefreshMessage synchronously, and list-view cell text is produced on demand through
 * LVN_GETDISPINFO. An EAbort inside the procedure ends the dialog, and ListViewDlgExecute rethrows
 * it after the modal loop returns.
 */
#include "compsetup/iNetDlg.h"

#include <cstring>

#include "base/Exceptions.h"
#include "compsetup/CompDialogIds.h"
#include "compsetup/CompSetup.h"
#include "compsetup/DlgHelper.h"
#include "compsetup/LogUtils.h"
#include "compsetup/WinInetDyn.h"
#include "install/ovUtilsWin.h"
#include "common/sxLog.h"

namespace sx {

// --- Model ----------------------------------------------------------------------

TLVDialogInfoOV::TLVDialogInfoOV() : ImageList(CreateSmallImageList(4, 4)) {}

// ImageList is null when comctl32 lacks the call, and DestroyImageList skips null.
TLVDialogInfoOV::~TLVDialogInfoOV() { DestroyImageList(ImageList); }

void TLVDialogInfoOV::SetInstructionText(const std::string& text) { ::SetDlgItemTextA(Wnd, IDC_INET_INFO, text.c_str()); }

// Called from the worker thread. Once State is terminating, line2 is left alone so the text from
// SetTerminatingText stays visible.
void TLVDialogInfoOV::SetDownloadProgress(const std::string& line1, const std::string& line2, int position) {
    ::SendDlgItemMessageA(Wnd, IDC_INET_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ::SetDlgItemTextA(Wnd, IDC_INET_LINE1, line1.c_str());
    if (State != kDlgTerminating) ::SetDlgItemTextA(Wnd, IDC_INET_LINE2, line2.c_str());
}

void TLVDialogInfoOV::SetTerminatingText(const std::string& text) {
    ::SetDlgItemTextA(Wnd, IDC_INET_LINE2, text.c_str());
    ::SetDlgItemTextA(Wnd, IDC_INET_INFO, text.c_str());
}

// Items are added with LPSTR_TEXTCALLBACKA, so the list asks GetDispInfo for each cell. Row i maps
// to Items[i], which CellText relies on.
void TLVDialogInfoOV::InsertItems() {
    HWND list = ::GetDlgItem(Wnd, IDC_INET_LIST);
    ListViewDeleteAllItems(list);
    for (size_t i = 0; i < Items.size(); ++i) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = LPSTR_TEXTCALLBACKA;
        item.iImage = Items[i]->ImageIndex;
        item.lParam = reinterpret_cast<LPARAM>(&Items);
        ListViewInsertItem(list, item);
    }
}

void TLVDialogInfoOV::RefreshList() {
    InsertItems();
    ::SetDlgItemTextA(Wnd, IDC_INET_STATUS, StatusText.c_str());
}

// Column 0 is the caption, and column n is SubItems[n-1]: subItem 2 gives the web address placed
// second by FillDownloadList. Anything out of range gives an empty string.
std::string TLVDialogInfoOV::CellText(int item, int subItem) const {
    if (item < 0 || static_cast<size_t>(item) >= Items.size() || subItem < 0) return std::string();
    const TLVItemOV& entry = *Items[static_cast<size_t>(item)];
    if (subItem == 0) return entry.Caption;
    if (subItem - 1 < entry.SubItems.Count()) return entry.SubItems[subItem - 1];
    return std::string();
}

// Pins the status bar to the bottom at full window width. The list fills the space from 15 pixels
// below line2 down to the bar.
void TLVDialogInfoOV::Layout() {
    HWND status = ::GetDlgItem(Wnd, IDC_INET_STATUS);
    HWND list = ::GetDlgItem(Wnd, IDC_INET_LIST);
    RECT window = {}, client = {}, bar = {}, line2 = {};
    ::GetWindowRect(Wnd, &window);
    ::GetClientRect(Wnd, &client);
    ::GetWindowRect(status, &bar);
    const int barHeight = bar.bottom - bar.top;
    const int windowHeight = window.bottom - window.top;
    ::MoveWindow(status, 0, windowHeight - barHeight, window.right - window.left, barHeight, TRUE);
    ::GetWindowRect(::GetDlgItem(Wnd, IDC_INET_LINE2), &line2);
    // Converts line2's bottom to client coordinates: a bottom at y 120 puts the list's top at 135.
    POINT bottom = {line2.left, line2.bottom};
    ::ScreenToClient(Wnd, &bottom);
    const int top = bottom.y + 15;
    ::MoveWindow(list, 0, top, client.right, client.bottom - barHeight - top, TRUE);
}

// Hides the instruction view, shows the progress controls and adds an animation control. The first
// StatusCallback triggers it through kShowProgressMessage.
void TLVDialogInfoOV::ShowProgressLayout() {
    ::ShowWindow(::GetDlgItem(Wnd, IDC_INET_ICON), SW_HIDE);
    ::ShowWindow(::GetDlgItem(Wnd, IDC_INET_INFO), SW_HIDE);
    ::ShowWindow(::GetDlgItem(Wnd, IDC_INET_PROGRESS), SW_SHOW);
    ::ShowWindow(::GetDlgItem(Wnd, IDC_INET_LINE1), SW_SHOW);
    ::ShowWindow(::GetDlgItem(Wnd, IDC_INET_LINE2), SW_SHOW);
    // The shell's animations; loaded once and kept until the program ends.
    static HMODULE shell = [] {
        HMODULE module = ::GetModuleHandleA("shell32.dll");
        if (!module) module = ::LoadLibraryA("shell32.dll");
        // A handle value below 32 counts as no module.
        return reinterpret_cast<uintptr_t>(module) < 32 ? HMODULE(nullptr) : module;
    }();
    HWND animation = ::CreateWindowExA(0, "SysAnimate32", "", WS_CHILD | ACS_TRANSPARENT, 0, 0, 0, 0, Wnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_INET_ANIMATION)),
                                       ::GetModuleHandleA(nullptr), nullptr);
    // If the animation cannot be created, the rest of the progress view is still shown.
    if (!animation) return;
    if (shell) {
        // ACM_OPENA with the module in wParam opens the resource of that module.
        ::SendMessageA(animation, ACM_OPENA, reinterpret_cast<WPARAM>(shell),
                       reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(160)));
    }
    RECT line1 = {}, window = {}, own = {};
    ::GetWindowRect(::GetDlgItem(Wnd, IDC_INET_LINE1), &line1);
    ::GetWindowRect(Wnd, &window);
    ::GetWindowRect(animation, &own);
    ::SetWindowPos(animation, nullptr, line1.left - window.left, 0, own.right - own.left, own.bottom - own.top,
                   SWP_NOZORDER | SWP_NOSIZE);
    ::ShowWindow(animation, SW_SHOW);
    ::SendMessageA(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 100));
}

// --- Dialog procedure -------------------------------------------------------------

namespace {

// Null until WM_INITDIALOG has stored the model.
TLVDialogInfoOV* ModelOf(HWND dialog) {
    return reinterpret_cast<TLVDialogInfoOV*>(::GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

void InitDialog(HWND dialog, TLVDialogInfoOV& model) {
    // Wnd is set first so the model's control helpers address this dialog.
    model.Wnd = dialog;
    ::SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&model));
    ::SetClassLongPtrA(dialog, GCLP_HICON,
                       reinterpret_cast<LONG_PTR>(::LoadIconA(::GetModuleHandleA(nullptr), "ITEM_ICON")));
    HWND list = ::GetDlgItem(dialog, IDC_INET_LIST);
    for (size_t i = 0; i < model.Columns.size(); ++i)
        ListViewInsertColumn(list, static_cast<int>(i), model.Columns[i]->Caption, model.Columns[i]->Width);
    // The image list is attached before the items, so item images resolve.
    ListViewSetSmallImageList(list, model.ImageList);
    model.InsertItems();
    model.Layout();
    ::SetDlgItemTextA(dialog, IDOK, model.OkText.c_str());
    ::SetDlgItemTextA(dialog, IDCANCEL, model.CancelText.c_str());
    ::SetDlgItemTextA(dialog, IDC_INET_STATUS, model.StatusText.c_str());
    ::SetDlgItemTextA(dialog, IDC_INET_INFO, model.InfoText.c_str());
    ::SetDlgItemTextA(dialog, IDC_INET_LINE1, "");
    ::SetDlgItemTextA(dialog, IDC_INET_LINE2, "");
    ::ShowWindow(::GetDlgItem(dialog, IDC_INET_PROGRESS), SW_HIDE);
    CenterWindow(nullptr, dialog);
}

void GetDispInfo(TLVDialogInfoOV& model, NMLVDISPINFOA& info) {
    const auto* items = reinterpret_cast<const TLVItemsOV*>(info.item.lParam);
    // The lParam stored by InsertItems is only compared; the model's own Items are used in every
    // case.
    if (items != &model.Items) items = &model.Items;
    const int index = info.item.iItem;
    if (index < 0 || static_cast<size_t>(index) >= items->size()) return;
    if ((info.item.mask & LVIF_TEXT) && info.item.pszText && info.item.cchTextMax > 0) {
        const std::string text = model.CellText(index, info.item.iSubItem);
        // Leaves room for the terminator: with cchTextMax 10, a 15-character text copies 9
        // characters plus a zero.
        const size_t room = static_cast<size_t>(info.item.cchTextMax) - 1;
        const size_t length = text.size() < room ? text.size() : room;
        std::memcpy(info.item.pszText, text.data(), length);
        info.item.pszText[length] = 0;
    }
    if (info.item.mask & LVIF_IMAGE) info.item.iImage = (*items)[static_cast<size_t>(index)]->ImageIndex;
}

INT_PTR CALLBACK DownloadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        if (message == WM_INITDIALOG) {
            InitDialog(dialog, *reinterpret_cast<TLVDialogInfoOV*>(lParam));
            return TRUE;
        }
        // Messages that arrive before WM_INITDIALOG find no model and get default handling.
        TLVDialogInfoOV* model = ModelOf(dialog);
        if (!model) return FALSE;
        switch (message) {
            case WM_SIZE:
                model->Layout();
                // FALSE lets default processing continue.
                return FALSE;
            case WM_COMMAND:
                // Each command runs its callback only if one is set; every WM_COMMAND returns
                // TRUE.
                if (wParam == IDOK && model->OnOk) model->OnOk(*model);
                else if (wParam == IDCANCEL && model->OnCancel) model->OnCancel(*model);
                else if (wParam == kFinishedCommand && model->OnFinished) model->OnFinished(*model);
                return TRUE;
            case WM_NOTIFY: {
                auto* header = reinterpret_cast<NMHDR*>(lParam);
                // Only text requests from the list view are answered; other notifications still
                // return TRUE.
                if (header && static_cast<int>(header->code) == static_cast<int>(LVN_GETDISPINFOA))
                    GetDispInfo(*model, *reinterpret_cast<NMLVDISPINFOA*>(lParam));
                return TRUE;
            }
            case kShowProgressMessage:
                model->ShowProgressLayout();
                return TRUE;
            case kRefreshMessage:
                // Refilling keeps only components that are still missing, so a component that was
                // just installed drops out of the list.
                if (model->Manager) FillDownloadList(*model->Manager, *model);
                model->RefreshList();
                return TRUE;
            default:
                return FALSE;
        }
    } catch (const EAbort&) {
        // The silent abort must not cross the window manager: the dialog
        // ends and ListViewDlgExecute raises it again.
        if (TLVDialogInfoOV* model = ModelOf(dialog)) model->AbortRaised = true;
        ::EndDialog(dialog, kDownloadDlgEnd);
        return TRUE;
    } catch (...) {
        // Any other exception is swallowed so it never unwinds through the system dialog code.
        return TRUE;
    }
}

}  // namespace

// Registers the four control classes before the template is created, then blocks until EndDialog.
// Without an abort, it returns the DialogBoxParamA result.
INT_PTR ListViewDlgExecute(TLVDialogInfoOV& model) {
    TraceMessage("START ListViewDlgExecute");
    InitCommonControl(ICC_PROGRESS_CLASS);
    InitCommonControl(ICC_ANIMATE_CLASS);
    InitCommonControl(ICC_LISTVIEW_CLASSES);
    InitCommonControl(ICC_BAR_CLASSES);
    const INT_PTR result = ::DialogBoxParamA(::GetModuleHandleA(nullptr), "INET_SETUP_DLG", model.ParentWnd,
                                             DownloadDlgProc, reinterpret_cast<LPARAM>(&model));
    TraceMessage("FINISH ListViewDlgExecute, Result: \"" + std::to_string(static_cast<int>(result)) + "\"");
    // The abort is rethrown on the caller's side once the modal loop has returned.
    if (model.AbortRaised) throw EAbort();
    return result;
}

// --- Manager side ---------------------------------------------------------------

void FillDownloadList(TCompSetupManager& manager, TLVDialogInfoOV& model) {
    // Rebuilt from scratch on each call, listing only missing components.
    model.Items.clear();
    int32_t total = 0;
    for (auto& component : manager.Components) {
        if (!component->IsMissing()) continue;
        auto item = std::make_unique<TLVItemOV>();
        // Index 0 is the single icon added in InitializeDialogInfo.
        item->ImageIndex = 0;
        item->Caption = component->Name;
        item->Data = &component->Description;
        item->SubItems.Add(FormatByteSize(component->WebSize));
        item->SubItems.Add(component->WebAddress);
        // Sizes add up in 32 bits: packages of 1,000 and 2,500 bytes give 3,500 for the status
        // text.
        total += component->WebSize;
        model.Items.push_back(std::move(item));
    }
    model.InfoText = ExpandLineBreaks(
        "To download required component(s) from the Internet, please click the Download button. To abort setup, "
        "click the Abort button.\\n\\nNOTE: In case of failure you can repeat setup at any time and download "
        "component(s) either manually or automatically.");
    model.StatusText = FormatDownloadStatus(total);
}

void InitializeDialogInfo(TCompSetupManager& manager, TLVDialogInfoOV& model) {
    TraceMessage("InetSetupFile.InitializeDialogInfo");
    // Widths are in pixels; the column order matches CellText (caption, size, address).
    model.Columns.Add("Component To Download", 220);
    model.Columns.Add("Size", 50);
    model.Columns.Add("Web Location", 250);
    AddIconToImageList(model.ImageList, ::LoadIconA(::GetModuleHandleA(nullptr), "ITEM_ICON"));
    FillDownloadList(manager, model);
    model.OkText = "&Download";
    model.CancelText = "&Abort";
    // Stored so that kRefreshMessage can refill the list.
    model.Manager = &manager;
    // Each callback captures the manager by reference, so the manager must outlive the dialog.
    model.OnOk = [&manager](TLVDialogInfoOV& m) { manager.StartDownload(m); };
    model.OnCancel = [&manager](TLVDialogInfoOV& m) { manager.AbortDownload(m); };
    model.OnFinished = [&manager](TLVDialogInfoOV& m) { manager.CloseDownload(m); };
}

void TCompSetupManager::StartDownload(TLVDialogInfoOV& model) {
    // Acts only when State is idle. The button is also disabled, so repeated clicks start no
    // second worker.
    if (model.State != kDlgIdle) return;
    ::EnableWindow(::GetDlgItem(model.Wnd, IDOK), FALSE);
    model.State = kDlgPreparing;
    model.SetInstructionText(kPreparingText);
    // The thread starts in its constructor, so State and the text are set before it can reach
    // StatusCallback.
    Thread = std::make_unique<TDownloadThread>(*this);
    Thread->SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
}

void TCompSetupManager::AbortDownload(TLVDialogInfoOV& model) {
    ::EnableWindow(::GetDlgItem(model.Wnd, IDCANCEL), FALSE);
    TDownloadThread* thread = Thread.get();
    if (thread) thread->Suspend();
    // In silent mode the worker is resumed at once and the abort is logged before the question is
    // shown.
    if (Silent) {
        if (thread) thread->Resume();
        AddLogEntry(8, "Component Setup Aborted Code 257", kAbortQuestion);
    }
    const int answer = ::MessageBoxA(model.Wnd, kAbortQuestion, kConfirmationCaption,
                                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND);
    // On any answer but Yes, the button is re-enabled and the suspended worker continues.
    if (answer != IDYES) {
        ::EnableWindow(::GetDlgItem(model.Wnd, IDCANCEL), TRUE);
        if (thread) thread->Resume();
        return;
    }
    // UserAborted keeps Execute from posting the finish command to a dialog this handler ends.
    UserAborted = true;
    model.State = kDlgTerminating;
    model.SetTerminatingText("Terminating. Please wait...");
    if (thread) {
        // The worker is resumed before the flag is set; while suspended it could never see the
        // flag, and WaitFor would just time out.
        thread->Resume();
        thread->Terminate();
        thread->WaitFor(5000);
    }
    // Set after the wait, so it replaces any code the worker wrote while stopping.
    ResultCode = kCompCancelled;
    ::EndDialog(model.Wnd, kDownloadDlgEnd);
}

void TCompSetupManager::CloseDownload(TLVDialogInfoOV& model) { ::EndDialog(model.Wnd, kDownloadDlgEnd); }

void TCompSetupManager::PromptForDownload() {
    TraceMessage("START InetSetupFile.PromptForDownload");
    // The model is owned here; DialogInfo is the worker's raw view of it.
    auto model = std::make_unique<TLVDialogInfoOV>();
    DialogInfo = model.get();
    try {
        InitializeDialogInfo(*this, *model);
        ListViewDlgExecute(*model);
    } catch (...) {
        DialogInfo = nullptr;
        model->Wnd = nullptr;
        // On an exception, a worker that is still running keeps the model alive through
        // ParkedDialogInfo.
        if (Thread && !Thread->Finished()) ParkedDialogInfo = std::move(model);
        throw;
    }
    // Clearing Wnd stops the worker's direct SendMessage calls, which check Wnd, from targeting
    // the closed dialog.
    model->Wnd = nullptr;
    // A worker that did not stop in time may still reach for the model:
    // it stays alive until the worker is gone.
    if (Thread && !Thread->Finished()) {
        ParkedDialogInfo = std::move(model);
    } else {
        // DialogInfo keeps pointing at a parked model and is cleared only when no worker remains.
        DialogInfo = nullptr;
    }
}

}  // namespace sx
