// The component setup's dialogs driven as a user meets them: the
// need-download question and the download dialog with its model.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "compsetup/AskDownload.h"
#include "compsetup/CompDialogIds.h"
#include "compsetup/CompSetup.h"
#include "compsetup/WinInetDyn.h"
#include "compsetup/iNetDlg.h"
#include "install/ovUtils.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TempDir.h"

using namespace sx;
using namespace sx::gui;

namespace {

// Fixture for the component dialogs; it adds RunFailingDownload, which one test calls once for
// each WebAddress/WebSize variant of the single component.
class CompDialogsTest : public GuiTest {
protected:
    // The section text goes into the [Runtime] section before FileCount, so each of its lines must
    // end with a newline.
    void RunFailingDownload(const std::string& section);
};

// Matches a dialog by its template in this executable's resources, and only among windows of this
// process, so a dialog of another program with the same layout is never picked.
TDialogQuery Query(const char* templateName) {
    TDialogQuery query = TDialogQuery::ForTemplate(::GetModuleHandleA(nullptr), templateName, false);
    query.processId = ::GetCurrentProcessId();
    return query;
}

// Only BST_CHECKED counts; an indeterminate button reads as not checked.
bool Checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The control's screen rectangle mapped into the dialog's client coordinates; both corners are
// converted because two points are passed.
RECT ChildRect(HWND dialog, int id) {
    RECT rect = {};
    ::GetWindowRect(::GetDlgItem(dialog, id), &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Reads one list-view cell. The buffer starts zeroed, so a cell that yields no text gives an empty
// string, and text is cut to 259 characters.
std::string ListText(HWND list, int item, int subItem) {
    char buffer[260] = {};
    LVITEMA request = {};
    request.iSubItem = subItem;
    request.pszText = buffer;
    request.cchTextMax = sizeof buffer;
    ::SendMessageA(list, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&request));
    return buffer;
}

}  // namespace

// Each case plays one user action on the need-download question and checks which answer the dialog
// function returns for it.
TEST_F(CompDialogsTest, NeedDownloadAnswers) {
    // The name labels failures, user acts on the open dialog, and answer is the expected return
    // value.
    struct Case {
        const char* name;
        std::function<void(HWND)> user;
        int answer;
    } cases[] = {
        {"OK unchanged", [](HWND d) { PressButton(d, IDOK); }, kAnswerDownload},
        {"manual then OK", [](HWND d) { PressButton(d, IDC_NEED_MANUAL); PressButton(d, IDOK); }, kAnswerManual},
        {"Cancel", [](HWND d) { PressButton(d, IDC_NEED_LOCAL); PressButton(d, IDCANCEL); }, kAnswerCancel},
        {"Esc", [](HWND d) { PressKey(d, VK_ESCAPE); }, kAnswerCancel},
        {"close box", [](HWND d) { PressCloseBox(d); }, kAnswerCancel},
        {"double-click local files",
         [](HWND d) {
             ::PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_NEED_LOCAL, BN_DOUBLECLICKED),
                            reinterpret_cast<LPARAM>(::GetDlgItem(d, IDC_NEED_LOCAL)));
         },
         kAnswerLocalFiles},
    };
    // The dialog is shown afresh for every case, so no state carries from one answer to the next.
    for (const Case& c : cases) {
        std::string question;
        bool firstChecked = false;
        std::vector<int> outside;
        // The first lambda acts as the user while the second shows the dialog; the second one's
        // value becomes answer.
        int answer = DriveDialog(
            [&] {
                HWND dialog = WaitForDialog(Query("NEED_DOWNLOAD_DLG"));
                // A failing ASSERT only leaves this lambda, and the checks after DriveDialog then
                // report the damage.
                ASSERT_NE(dialog, nullptr);
                question = ItemText(dialog, IDC_NEED_QUESTION);
                // The default must be the automatic download alone: neither of the other two
                // options may be checked.
                firstChecked = Checked(dialog, IDC_NEED_AUTOMATIC) && !Checked(dialog, IDC_NEED_MANUAL) &&
                               !Checked(dialog, IDC_NEED_LOCAL);
                EXPECT_EQ(WindowText(dialog), "Internet Setup");
                outside = ControlsOutsideClient(dialog);
                c.user(dialog);
                // Waits until the window is gone, so the answer is final when the lambda returns.
                WaitForClose(dialog);
            },
            [] { return ShowNeedDownloadDlg("First line\\nsecond line"); });
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_TRUE(firstChecked) << c.name;
        EXPECT_EQ(question, "First line\r\nsecond line") << c.name;
        EXPECT_TRUE(outside.empty()) << c.name;
    }
}

TEST_F(CompDialogsTest, DownloadDialogListsTheMissingComponentsAndKeepsItsLayout) {
    TempDir dir;
    // The ini lists Runtime and Control with an address, a size and one file that the test never
    // creates, and There with no files at all.
    const std::string ini = dir.File("list.ini");
    {
        TStringList text;
        text.SetText("[Runtime]\nWebAddress=http://h/rt.stg\nWebSize=1000000\nFileCount=1\nFile1=" +
                     dir.File("rt.dll") + "\n[Control]\nWebAddress=http://h/c.stg\nWebSize=2600000\nFileCount=1\n"
                     "File1=" + dir.File("c.dll") + "\n[There]\nFileCount=0\n");
        text.SaveToFile(ini);
    }
    TCompSetupManager manager;
    TStringList names;
    names.Add("Runtime");
    names.Add("Control");
    names.Add("There");
    // All three names must load; only the first two are expected among the list rows read below.
    ASSERT_TRUE(manager.LoadComponents(ini, names));
    TLVDialogInfoOV model;
    // The model is filled from the manager first; the OnCancel set afterwards replaces whatever it
    // put there, so Esc ends the dialog through this lambda and is counted.
    InitializeDialogInfo(manager, model);
    int cancels = 0;
    model.OnCancel = [&](TLVDialogInfoOV& m) {
        ++cancels;
        ::EndDialog(m.Wnd, kDownloadDlgEnd);
    };
    std::vector<std::string> cells;
    std::string status, info, ok, cancel;
    bool progressHidden = false, listFits = false, listFitsAfterResize = false;
    std::vector<int> outside, outsideAfterResize;
    const INT_PTR result = DriveDialog(
        [&] {
            HWND dialog = WaitForDialog(Query("INET_SETUP_DLG"));
            ASSERT_NE(dialog, nullptr);
            HWND list = ::GetDlgItem(dialog, IDC_INET_LIST);
            // Two rows of four columns give eight cells, read row by row in the order of expected
            // below.
            for (int item = 0; item < 2; ++item)
                for (int sub = 0; sub < 4; ++sub) cells.push_back(ListText(list, item, sub));
            status = ItemText(dialog, IDC_INET_STATUS);
            info = ItemText(dialog, IDC_INET_INFO);
            ok = ItemText(dialog, IDOK);
            cancel = ItemText(dialog, IDCANCEL);
            // Before a download starts, the progress bar must not be shown.
            progressHidden = !::IsWindowVisible(::GetDlgItem(dialog, IDC_INET_PROGRESS));
            // The list must span the whole client width, start 15 pixels below the second text
            // line and end exactly at the status bar.
            auto fits = [&] {
                RECT client = {};
                ::GetClientRect(dialog, &client);
                const RECT listRect = ChildRect(dialog, IDC_INET_LIST);
                const RECT line2 = ChildRect(dialog, IDC_INET_LINE2);
                const RECT bar = ChildRect(dialog, IDC_INET_STATUS);
                return listRect.left == 0 && listRect.right == client.right && listRect.top == line2.bottom + 15 &&
                       listRect.bottom == bar.top;
            };
            listFits = fits();
            outside = ControlsOutsideClient(dialog);
            RECT window = {};
            ::GetWindowRect(dialog, &window);
            ::SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left + 120, window.bottom - window.top + 90,
                           SWP_NOMOVE | SWP_NOZORDER);
            WaitUntil(fits, 2000);
            listFitsAfterResize = fits();
            outsideAfterResize = ControlsOutsideClient(dialog);
            SaveScreenshot(dialog, ScreenshotPath("inet_setup_dlg"));
            // Esc reaches the OnCancel lambda above, which ends the dialog with kDownloadDlgEnd.
            PressKey(dialog, VK_ESCAPE);
            WaitForClose(dialog);
        },
        [&] { return ListViewDlgExecute(model); });
    EXPECT_EQ(result, kDownloadDlgEnd);
    EXPECT_EQ(cancels, 1);
    // Each row is name, formatted WebSize, address and an empty fourth column.
    const std::vector<std::string> expected = {"Runtime", FormatByteSize(1000000), "http://h/rt.stg", "",
                                               "Control", FormatByteSize(2600000), "http://h/c.stg",  ""};
    EXPECT_EQ(cells, expected);  // no fourth column: empty text
    // 3600000 is the sum of both WebSize values, 1000000 + 2600000; its time text must read 16 min
    // 40 sec, which is 1000 seconds.
    EXPECT_EQ(status, FormatDownloadStatus(3600000));
    EXPECT_NE(status.find("16 min 40 sec"), std::string::npos);
    // rfind from position 0 tests that info starts with this text.
    EXPECT_EQ(info.rfind("To download required component(s) from the Internet, please click", 0), 0u);
    EXPECT_NE(info.find("Abort button.\r\n\r\nNOTE:"), std::string::npos);
    EXPECT_EQ(ok, "&Download");
    EXPECT_EQ(cancel, "&Abort");
    EXPECT_TRUE(progressHidden);
    EXPECT_TRUE(listFits);
    EXPECT_TRUE(listFitsAfterResize);
    EXPECT_TRUE(outside.empty());
    EXPECT_TRUE(outsideAfterResize.empty());
    // Nothing was started, so the model must still be idle after Abort.
    EXPECT_EQ(model.State, kDlgIdle);
}

TEST_F(CompDialogsTest, DownloadStartsOnceAndAFailedDownloadEndsTheDialog) {
    // Nothing listens on port 1; a component without WebSize cannot be
    // downloaded at all. Both fail at once.
    for (const char* section : {"WebAddress=http://127.0.0.1:1/rt.stg\nWebSize=1000\n",
                                "WebAddress=http://127.0.0.1:1/rt.stg\n"}) {
        // Labels any failure with the section text that caused it.
        SCOPED_TRACE(section);
        RunFailingDownload(section);
    }
}

void CompDialogsTest::RunFailingDownload(const std::string& section) {
    TempDir dir;
    const std::string ini = dir.File("list.ini");
    {
        TStringList text;
        text.SetText("[Runtime]\n" + section + "FileCount=1\nFile1=" + dir.File("rt.dll") + "\n");
        text.SaveToFile(ini);
    }
    TCompSetupManager manager;
    TStringList names;
    names.Add("Runtime");
    ASSERT_TRUE(manager.LoadComponents(ini, names));
    // rt.dll is never created in the temporary directory, so the component must count as missing
    // before the dialog opens.
    ASSERT_TRUE(manager.AnyMissing());
    std::vector<TDownloadThread*> threads;
    TLVDialogInfoOV model;
    // The manager is given the model for the dialog's lifetime; it is cleared at the end because
    // the model, declared later, is destroyed before the manager.
    manager.DialogInfo = &model;
    InitializeDialogInfo(manager, model);
    // The original OnOk starts the download; the wrapper records the manager's thread after every
    // press.
    auto start = model.OnOk;
    model.OnOk = [&](TLVDialogInfoOV& m) {
        start(m);
        threads.push_back(manager.Thread.get());
    };
    bool downloadDisabled = false;
    const INT_PTR result = DriveDialog(
        [&] {
            HWND dialog = WaitForDialog(Query("INET_SETUP_DLG"));
            ASSERT_NE(dialog, nullptr);
            // Two presses in a row: the second finds the download started.
            ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            // The Download button must become disabled within 2000 ms of the download starting.
            WaitUntil([&] { return !IsEnabled(dialog, IDOK); }, 2000);
            downloadDisabled = !IsEnabled(dialog, IDOK);
            // A failed download must end the dialog by itself, within 30 s.
            WaitForClose(dialog, 30000);
        },
        [&] { return ListViewDlgExecute(model); });
    manager.DialogInfo = nullptr;
    EXPECT_EQ(result, kDownloadDlgEnd);
    // Two presses reach OnOk, but both must see the same non-null thread: the download starts only
    // once.
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], nullptr);
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_TRUE(downloadDisabled);
    EXPECT_EQ(manager.ResultCode, kCompDownloadFailed);
    EXPECT_TRUE(manager.Components[0]->IsMissing());
    // The failure is not counted as the user's abort, and the component stays missing.
    EXPECT_FALSE(manager.UserAborted);
}

namespace {

// A one-connection HTTP server on 127.0.0.1 that announces a large body and
// sends it in small pieces until the client goes away or it is stopped.
class SlowServer {
public:
    // Port 0 is left in the zeroed address, so the system picks a free loopback port, which
    // getsockname then reads back; the backlog of 1 suits the single connection Serve accepts.
    SlowServer() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        int length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Closing the listener makes a pending accept fail, so Serve returns even when no client ever
    // connected, and join does not hang.
    ~SlowServer() {
        stop_ = true;
        ::closesocket(listener_);
        thread_.join();
        ::WSACleanup();
    }
    int Port() const { return port_; }
    // Body bytes sent so far, in whole 512-byte pieces.
    int Sent() const { return sent_; }

private:
    // The request is read once and not parsed. At 512 bytes every 50 ms, the announced 1000000
    // bytes would take 1954 pieces, about 98 seconds, which leaves ample time to abort.
    void Serve() {
        SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        char request[2048];
        ::recv(client, request, sizeof request, 0);
        const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n";
        ::send(client, header.data(), static_cast<int>(header.size()), 0);
        const std::string piece(512, 'x');
        while (!stop_ && sent_ < 1000000) {
            // A failed send means the client has gone, which ends the loop before the full body.
            if (::send(client, piece.data(), static_cast<int>(piece.size()), 0) <= 0) break;
            sent_ += 512;
            ::Sleep(50);
        }
        ::closesocket(client);
    }
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    // Both flags are atomic because the test thread sets stop_ and reads sent_ while Serve runs.
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

}  // namespace

TEST_F(CompDialogsTest, ConfirmedAbortStopsTheWorkerAndEndsWithResultOne) {
    // The server starts first, so its port can be written into the ini.
    SlowServer server;
    TempDir dir;
    const std::string ini = dir.File("list.ini");
    {
        TStringList text;
        // Announced smaller than it is: the percentage runs past 100.
        text.SetText("[Runtime]\nWebAddress=http://127.0.0.1:" + std::to_string(server.Port()) +
                     "/rt.stg\nWebSize=1000\nFileCount=1\nFile1=" + dir.File("rt.dll") + "\n");
        text.SaveToFile(ini);
    }
    TCompSetupManager manager;
    TStringList names;
    names.Add("Runtime");
    ASSERT_TRUE(manager.LoadComponents(ini, names));
    ASSERT_TRUE(manager.AnyMissing());
    TLVDialogInfoOV model;
    manager.DialogInfo = &model;
    InitializeDialogInfo(manager, model);
    int finished = 0;
    // The original OnFinished is kept and still called; the wrapper only counts calls, which must
    // stay at zero.
    auto close = model.OnFinished;
    model.OnFinished = [&](TLVDialogInfoOV& m) {
        ++finished;
        close(m);
    };
    bool abortEnabledAfterNo = false, progressShown = false;
    std::string line1, line2;
    const INT_PTR result = DriveDialog(
        [&] {
            HWND dialog = WaitForDialog(Query("INET_SETUP_DLG"));
            ASSERT_NE(dialog, nullptr);
            PressButton(dialog, IDOK);
            // Polls until the second line starts with '%' and the number after it exceeds 100;
            // line2 keeps the last text read, for the messages below.
            progressShown = WaitUntil([&] {
                line2 = ItemText(dialog, IDC_INET_LINE2);
                return line2.rfind('%', 0) == 0 && std::atoi(line2.c_str() + 1) > 100;
            });
            line1 = ItemText(dialog, IDC_INET_LINE1);
            // Esc opens a box titled Confirmation in this process; the given button answers it,
            // and the wait ensures the box is gone before the next step.
            auto answer = [&](int button) {
                PressKey(dialog, VK_ESCAPE);
                TDialogQuery question;
                question.title = "Confirmation";
                question.processId = ::GetCurrentProcessId();
                HWND box = WaitForDialog(question);
                ASSERT_NE(box, nullptr);
                PressButton(box, button);
                WaitForClose(box);
            };
            // Answering No lets the download go on, and Abort must be enabled again within 2000
            // ms.
            answer(IDNO);
            abortEnabledAfterNo = WaitUntil([&] { return IsEnabled(dialog, IDCANCEL); }, 2000);
            answer(IDYES);
            WaitForClose(dialog);
        },
        [&] { return ListViewDlgExecute(model); });
    // Read right after the dialog ends and before the server is destroyed; fewer than 1000000
    // bytes shows the transfer stopped early.
    const int sentAtEnd = server.Sent();
    manager.DialogInfo = nullptr;
    EXPECT_EQ(result, kDownloadDlgEnd);
    EXPECT_TRUE(progressShown) << line2;
    EXPECT_NE(line2.find(" Done ("), std::string::npos) << line2;
    EXPECT_EQ(line1, "Downloading Runtime ...");
    EXPECT_TRUE(abortEnabledAfterNo);
    // After a confirmed abort, the model stays terminating, the result is cancelled and the
    // component is still missing.
    EXPECT_EQ(model.State, kDlgTerminating);
    EXPECT_TRUE(manager.UserAborted);
    EXPECT_EQ(manager.ResultCode, kCompCancelled);
    ASSERT_NE(manager.Thread, nullptr);
    EXPECT_TRUE(manager.Thread->Finished());  // stopped within the wait
    EXPECT_EQ(finished, 0);                   // no close command from the worker
    EXPECT_LT(sentAtEnd, 1000000);
    EXPECT_TRUE(manager.Components[0]->IsMissing());
}
