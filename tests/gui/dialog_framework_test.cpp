// The dialog-object layer driven on screen: results, closing, centring,
// the work routine inside the modal loop, and failures that must not reach
// the window manager.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "base/Exceptions.h"
#include "dialogs/sxDialogIds.h"
#include "dialogs/sxDialogObj.h"
#include "tests/gui/GuiTest.h"

using namespace sx;
using namespace sx::gui;

namespace {

// A base dialog over the notice template that records what reached it.
class TProbeDlg : public TSEDialog {
public:
    // destroyed may be null; when set, the destructor marks it, so a test can see that Execute
    // freed the object.
    TProbeDlg(const std::string& templateName, bool* destroyed) : TSEDialog(nullptr, templateName),
                                                                   destroyed_(destroyed) {}
    ~TProbeDlg() override {
        if (destroyed_) *destroyed_ = true;
    }
    // Counts the call and lets the base class set up the window before the texts are written.
    void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        ++initCalls;
        TSEDialog::InitDialog(window, message, wParam, lParam);
        SetItemText(IDC_DLG_TEXT, "probe");
        SetItemText(999, "no such control");  // skipped without harm
    }
    // Records the wParam before the base class handles the command, so commands that end the
    // dialog are recorded too.
    bool Command(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (commands) commands->push_back(wParam);
        return TSEDialog::Command(message, wParam, lParam);
    }
    // Messages are recorded only while InitDialog has not run yet; the test below expects none to
    // arrive at all.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (initCalls == 0) messagesBeforeInit.push_back(message);
        if (message == WM_SETFONT) ++setFontCalls;
        return TSEDialog::HandleMessage(message, wParam, lParam);
    }

    int initCalls = 0;
    int setFontCalls = 0;
    std::vector<WPARAM>* commands = nullptr;  // every WM_COMMAND wParam, when set
    std::vector<UINT> messagesBeforeInit;

private:
    bool* destroyed_;
};

class DialogFrameworkTest : public GuiTest {};

// Matches a dialog by the title "Message" and the OK, text and icon controls, in this process
// only.
TDialogQuery NotifyQuery() { return {"Message", {IDOK, IDC_DLG_TEXT, IDC_DLG_ICON}, ::GetCurrentProcessId()}; }

}  // namespace

// Both the empty name and a missing template must make Execute return false without creating any
// window.
TEST_F(DialogFrameworkTest, EmptyOrMissingTemplateShowsNothingAndFreesTheObject) {
    for (const char* name : {"", "DLG_MISSING"}) {
        SCOPED_TRACE(name);
        bool destroyed = false;
        WindowCreationCounter windows;
        // If the counter could not start counting, a count of zero would prove nothing.
        ASSERT_TRUE(windows.Active());
        // The object is never deleted here: Execute frees it, which destroyed confirms.
        auto* dialog = new TProbeDlg(name, &destroyed);
        EXPECT_FALSE(dialog->Execute());
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(windows.Count(), 0);
    }
}

TEST_F(DialogFrameworkTest, EscAndCloseBoxEndTheDialogWithFalseButOkIsLeftAlone) {
    enum class Way { Esc, CloseBox, CancelCommand };
    for (Way way : {Way::Esc, Way::CloseBox, Way::CancelCommand}) {
        SCOPED_TRACE(static_cast<int>(way));
        bool destroyed = false;
        bool stayedOpenAfterOk = false;
        std::vector<WPARAM> commands;
        bool result = DriveDialog(
            [&] {
                HWND dialog = WaitForDialog(NotifyQuery());
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(ItemText(dialog, IDC_DLG_TEXT), "probe");
                // The dialog must stay visible after OK has been handled, since only the cancel
                // paths end it.
                ASSERT_TRUE(PressButton(dialog, IDOK));  // returns once the command was handled
                stayedOpenAfterOk = ::IsWindowVisible(dialog) != 0;
                if (way == Way::Esc) PressKey(dialog, VK_ESCAPE);
                if (way == Way::CloseBox) PressCloseBox(dialog);
                if (way == Way::CancelCommand) ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                EXPECT_TRUE(WaitForClose(dialog));
            },
            [&] {
                auto* dialog = new TProbeDlg("DLG_NOTIFY", &destroyed);
                dialog->commands = &commands;
                return dialog->Execute();
            });
        EXPECT_FALSE(result);
        // Exactly two commands: OK, compared by its low word only, and then IDCANCEL as the whole
        // wParam, whichever way was used.
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(LOWORD(commands[0]), IDOK);
        EXPECT_EQ(commands[1], static_cast<WPARAM>(IDCANCEL));  // every way ends as IDCANCEL
        EXPECT_TRUE(stayedOpenAfterOk);
        EXPECT_TRUE(destroyed);
    }
}

TEST_F(DialogFrameworkTest, MessagesBeforeInitDialogReachNoObject) {
    // A DS_SETFONT template gets WM_SETFONT before WM_INITDIALOG.
    TProbeDlg* probe = new TProbeDlg("DLG_NOTIFY", nullptr);
    // Starts at -1, so a value left unchanged shows that OnShown never ran.
    int setFontCalls = -1;
    std::vector<UINT> before;
    probe->OnShown = [&](TDialogObj* sender) {
        auto* self = static_cast<TProbeDlg*>(sender);
        setFontCalls = self->setFontCalls;
        before = self->messagesBeforeInit;
        ::EndDialog(sender->Wnd, IDCANCEL);
    };
    // Execute frees probe, so it is not used after this call.
    probe->Execute();
    EXPECT_EQ(setFontCalls, 0);
    EXPECT_TRUE(before.empty());

    // The procedure itself answers FALSE for a window with no object.
    HWND plain = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    // DialogProc must return FALSE for messages to a window with no dialog object.
    EXPECT_EQ(DialogProc(plain, WM_SETFONT, 0, 0), FALSE);
    EXPECT_EQ(DialogProc(plain, WM_COMMAND, IDCANCEL, 0), FALSE);
    ::DestroyWindow(plain);
}

// An empty caption keeps the template's title; any other text replaces it.
TEST_F(DialogFrameworkTest, CaptionReplacesTheTitleOnlyWhenNotEmpty) {
    for (std::string caption : {std::string(), std::string("Own caption")}) {
        std::string seen;
        auto* dialog = new TSEDialog(nullptr, "DLG_NOTIFY");
        dialog->Caption = caption;
        dialog->OnShown = [&](TDialogObj* sender) {
            seen = WindowText(sender->Wnd);
            ::EndDialog(sender->Wnd, IDCANCEL);
        };
        dialog->Execute();
        EXPECT_EQ(seen, caption.empty() ? "Message" : caption);
    }
}

TEST_F(DialogFrameworkTest, DialogWithoutOwnerIsCentredOnTheFullScreenArea) {
    // The size of the client area of a full-screen window, against which an ownerless dialog is
    // centred.
    const int areaWidth = ::GetSystemMetrics(SM_CXFULLSCREEN);
    const int areaHeight = ::GetSystemMetrics(SM_CYFULLSCREEN);
    for (const char* name : {"DLG_NOTIFY", "DLG_LICENSE", "DLG_TEST_HUGE"}) {
        SCOPED_TRACE(name);
        RECT placed = {};
        auto* dialog = new TSEDialog(nullptr, name);
        dialog->OnShown = [&](TDialogObj* sender) {
            ::GetWindowRect(sender->Wnd, &placed);
            ::EndDialog(sender->Wnd, IDCANCEL);
        };
        dialog->Execute();
        const int width = placed.right - placed.left;
        const int height = placed.bottom - placed.top;
        ASSERT_GT(width, 0);
        if (width > areaWidth || height > areaHeight) {
            // Larger than the area: pulled back to the origin, never negative.
            EXPECT_EQ(placed.left, 0);
            EXPECT_EQ(placed.top, 0);
        } else {
            // Integer halves of the free space: for example, a 400-pixel dialog in a 1920-pixel
            // area sits at left 760.
            EXPECT_EQ(placed.left, (areaWidth - width) / 2);
            EXPECT_EQ(placed.top, (areaHeight - height) / 2);
        }
    }
}

TEST_F(DialogFrameworkTest, OnShownRunsOnceVisibleInsideTheModalLoop) {
    int calls = 0;
    bool visible = false;
    bool foreground = false;
    TDialogObj* sender = nullptr;
    auto* dialog = new TSEDialog(nullptr, "DLG_NOTIFY");
    // Records what OnShown sees on its one expected call, then hides and shows the window again
    // and pumps messages before ending the dialog itself.
    dialog->OnShown = [&](TDialogObj* s) {
        ++calls;
        sender = s;
        visible = ::IsWindowVisible(s->Wnd) != 0;
        foreground = ::GetForegroundWindow() == s->Wnd;
        // Pump for a while as a work routine does: the posted WM_DIALOGSHOWN
        // of a repeated show must not start the routine a second time.
        ::ShowWindow(s->Wnd, SW_HIDE);
        ::ShowWindow(s->Wnd, SW_SHOW);
        for (int i = 0; i < 20; ++i) PumpMessage();
        // Result true together with EndDialog(1) makes Execute return true.
        s->Result = true;
        ::EndDialog(s->Wnd, 1);
    };
    // The address is kept only for comparison, because Execute frees the object.
    TDialogObj* expected = dialog;
    EXPECT_TRUE(dialog->Execute());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, expected);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(foreground);
}

// An EAbort thrown from OnShown must come out of Execute, with the object freed and its window
// destroyed.
TEST_F(DialogFrameworkTest, ExceptionInsideTheDialogIsRaisedAgainFromExecute) {
    bool destroyed = false;
    auto* dialog = new TProbeDlg("DLG_NOTIFY", &destroyed);
    HWND window = nullptr;
    dialog->OnShown = [&](TDialogObj* sender) {
        window = sender->Wnd;
        throw EAbort();
    };
    EXPECT_THROW(dialog->Execute(), EAbort);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(::IsWindow(window));
}

namespace {
// Global because CountingProc has no other place to count in.
int appMessages = 0;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) ++appMessages;
    return ::DefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

// Two WM_APP messages are pending when each Execute runs with an empty template.
TEST_F(DialogFrameworkTest, TSEDialogDispatchesOnePendingMessageFirst) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "SxCountingWindow";
    ::RegisterClassA(&windowClass);
    HWND target = ::CreateWindowExA(0, "SxCountingWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     windowClass.hInstance, nullptr);
    ASSERT_NE(target, nullptr);
    MSG stale;
    // Empties the queue first, so only the two posted WM_APP messages are pending.
    while (::PeekMessageA(&stale, nullptr, 0, 0, PM_REMOVE)) {
    }
    appMessages = 0;
    ::PostMessageA(target, WM_APP, 0, 0);
    ::PostMessageA(target, WM_APP, 0, 0);
    (new TSEDialog(nullptr, ""))->Execute();
    EXPECT_EQ(appMessages, 1);  // one message, not the whole queue
    (new TDialogObj(nullptr, ""))->Execute();
    EXPECT_EQ(appMessages, 1);  // the base class dispatches nothing
    ::DestroyWindow(target);
}
