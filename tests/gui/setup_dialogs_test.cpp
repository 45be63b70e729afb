// The five setup dialogs driven as a user meets them.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/sxDialogIds.h"
#include "dialogs/sxDialogs.h"
#include "dialogs/sxDialogsSL.h"
#include "tests/gui/GuiTest.h"

using namespace sx;
using namespace sx::gui;

namespace {

// Adds nothing to GuiTest; it only groups the setup dialog tests under one fixture name.
class SetupDialogsTest : public GuiTest {};

// The false asks for the template's controls without its title, as guidriver's wait-controls does.
// The title is then set to the caption the call under test should show, and the current process id
// is added, so one template can be matched under different captions.
TDialogQuery Query(const char* templateName, const std::string& title) {
    TDialogQuery query = TDialogQuery::ForTemplate(DialogInstance, templateName, false);
    query.title = title;
    query.processId = ::GetCurrentProcessId();
    return query;
}

// The password check of the tests: records every password it is given.
struct PasswordCheck {
    // The only password Validate accepts, compared exactly with std::string ==, so case counts.
    std::string right;
    // Every password Validate was given, in call order, wrong ones included; an empty list shows
    // the check was never called.
    std::vector<std::string> seen;
    // Static and taking void* so it fits the dialog's plain callback; data must point to a
    // PasswordCheck or the cast is invalid.
    static bool Validate(void* data, const std::string& password) {
        auto* self = static_cast<PasswordCheck*>(data);
        self->seen.push_back(password);
        return password == self->right;
    }
};

// The texts are fixed because the tests look for exactly these strings. An empty caption makes the
// dialog keep its template title, which is why some tests query "Decrypting Files".
bool ShowTestPasswordDlg(PasswordCheck& check, const std::string& caption = "Enter password") {
    return ShowPasswordDlg(caption, "Password for this package:", "Invalid password!", "Go", "Stop", &check,
                           PasswordCheck::Validate);
}

}  // namespace

// A wrong password keeps the dialog open with an error, gives the focus back to the edit with all
// of it selected, and clears the error on the next key; the right one closes it.
TEST_F(SetupDialogsTest, PasswordDialogRejectsWrongPasswordUntilTheRightOne) {
    PasswordCheck check{"secret", {}};
    std::string errorAfterWrong, errorAfterKey, errorAtStart;
    HWND focusAfterWrong = nullptr, edit = nullptr;
    DWORD selectionAfterWrong = 0;
    bool openAfterWrong = false;
    // The driver lambda only records values; the checks on them run after DriveDialog returns. An
    // ASSERT inside a lambda leaves just that lambda, not the test.
    bool result = DriveDialog(
        [&] {
            HWND dialog = WaitForDialog(Query("DLG_PASSWORD", "Enter password"));
            ASSERT_NE(dialog, nullptr);
            edit = ::GetDlgItem(dialog, IDC_DLG_PASSWORD);
            EXPECT_EQ(ItemText(dialog, IDC_DLG_TEXT), "Password for this package:");
            EXPECT_EQ(ItemText(dialog, IDOK), "Go");
            EXPECT_EQ(ItemText(dialog, IDCANCEL), "Stop");
            // Read before any typing, so the empty error checked later shows the dialog opens
            // without one.
            errorAtStart = ItemText(dialog, IDC_DLG_ERROR);
            EXPECT_EQ(FocusedWindow(dialog), edit);

            ASSERT_TRUE(TypeText(dialog, IDC_DLG_PASSWORD, "wrong"));
            ASSERT_TRUE(PressButton(dialog, IDOK));
            openAfterWrong = ::IsWindowVisible(dialog) != 0;
            errorAfterWrong = ItemText(dialog, IDC_DLG_ERROR);
            focusAfterWrong = FocusedWindow(dialog);
            // EM_GETSEL packs the selection start in the low word and the end in the high word;
            // for "wrong" all selected that is 0 and 5.
            selectionAfterWrong = static_cast<DWORD>(::SendMessageA(edit, EM_GETSEL, 0, 0));

            // Because "wrong" is still selected, "s" replaces it, so after "ecret" the edit holds
            // "secret" and not "wrongsecret".
            ASSERT_TRUE(TypeText(dialog, IDC_DLG_PASSWORD, "s"));  // replaces the selected text
            errorAfterKey = ItemText(dialog, IDC_DLG_ERROR);
            ASSERT_TRUE(TypeText(dialog, IDC_DLG_PASSWORD, "ecret"));
            PressKey(dialog, VK_RETURN);  // the default button
            EXPECT_TRUE(WaitForClose(dialog));
        },
        [&] { return ShowTestPasswordDlg(check); });
    EXPECT_TRUE(result);
    EXPECT_EQ(errorAtStart, "");
    EXPECT_TRUE(openAfterWrong);
    EXPECT_EQ(errorAfterWrong, "Invalid password!");
    EXPECT_EQ(focusAfterWrong, edit);
    EXPECT_EQ(LOWORD(selectionAfterWrong), 0);
    EXPECT_EQ(HIWORD(selectionAfterWrong), 5);  // "wrong" all selected
    EXPECT_EQ(errorAfterKey, "");
    // Exactly one check per OK press: the failed "wrong", then "secret".
    EXPECT_EQ(check.seen, (std::vector<std::string>{"wrong", "secret"}));
}

// The edit keeps the whole typed text, yet the check receives only the first 127 characters.
TEST_F(SetupDialogsTest, PasswordIsCutTo127Characters) {
    std::string longPassword;
    // '0' + i % 10 repeats the digits 0 to 9, giving 134 characters, 7 more than the 127 kept.
    for (int i = 0; i < 134; ++i) longPassword += static_cast<char>('0' + i % 10);
    PasswordCheck check{longPassword.substr(0, 127), {}};
    bool result = DriveDialog(
        [&] {
            HWND dialog = WaitForDialog(Query("DLG_PASSWORD", "Decrypting Files"));
            ASSERT_NE(dialog, nullptr);
            // Typed key by key: the box scrolls instead of stopping at its width.
            ASSERT_TRUE(TypeText(dialog, IDC_DLG_PASSWORD, longPassword));
            // All 134 characters are in the edit, so the cut happens when the password is read,
            // not through the edit's length.
            EXPECT_EQ(ItemText(dialog, IDC_DLG_PASSWORD).size(), longPassword.size());
            ASSERT_TRUE(PressButton(dialog, IDOK));
            EXPECT_TRUE(WaitForClose(dialog));
        },
        [&] { return ShowTestPasswordDlg(check, ""); });
    EXPECT_TRUE(result);
    ASSERT_EQ(check.seen.size(), 1u);
    EXPECT_EQ(check.seen[0], longPassword.substr(0, 127));
}

// With the right password typed, each of the three ways still returns false and never calls the
// check.
TEST_F(SetupDialogsTest, PasswordDialogCancelledReturnsFalseWithoutACheck) {
    enum class Way { CancelButton, Esc, CloseBox };
    for (Way way : {Way::CancelButton, Way::Esc, Way::CloseBox}) {
        // Traces the Way as 0, 1 or 2 so a failure names the way that failed.
        SCOPED_TRACE(static_cast<int>(way));
        PasswordCheck check{"secret", {}};
        bool result = DriveDialog(
            [&] {
                HWND dialog = WaitForDialog(Query("DLG_PASSWORD", "Enter password"));
                ASSERT_NE(dialog, nullptr);
                TypeText(dialog, IDC_DLG_PASSWORD, "secret");
                if (way == Way::CancelButton) PressButton(dialog, IDCANCEL);
                if (way == Way::Esc) PressKey(dialog, VK_ESCAPE);
                if (way == Way::CloseBox) PressCloseBox(dialog);
                EXPECT_TRUE(WaitForClose(dialog));
            },
            [&] { return ShowTestPasswordDlg(check); });
        EXPECT_FALSE(result);
        EXPECT_TRUE(check.seen.empty());
    }
}

namespace {
// A work routine that reports progress in steps of 10 percent. With a
// driver, it signals at 50 percent and keeps the dialog alive (pumping, as
// extraction does) until the user has cancelled, then goes on.
struct ProgressWork {
    // Manual reset and initially unset: the driver waits on it before looking for the dialog, and
    // it stays set once reached. Closed in the destructor.
    HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);  // set: at 50 percent
    // False for runs without a driver: the loop goes from 10 to 100 without stopping at 50.
    bool waitForDriver = true;
    // -1 until Run reads the bar before the first SetProgress; the cancel test expects 3 there.
    int startPosition = -1;
    bool stillVisibleAfterCancel = false;
    bool cancelSeen = false;
    std::vector<int> completed;

    ~ProgressWork() { ::CloseHandle(ready); }

    // SetProgress returning false ends the work with EndProgressDlg(dialog, false). Example:
    // cancelled while waiting at 50, 50 is already recorded, SetProgress(60) fails, so completed
    // is 10 to 50.
    void Run(TDialogObj* sender) {
        auto* dialog = static_cast<TProgressDlg*>(sender);
        startPosition = static_cast<int>(::SendDlgItemMessageA(dialog->Wnd, IDC_DLG_PROGRESS, PBM_GETPOS, 0, 0));
        for (int position = 10; position <= 100; position += 10) {
            if (!dialog->SetProgress(position)) {
                EndProgressDlg(dialog, false);
                return;
            }
            completed.push_back(position);
            // Pumping after each step keeps the dialog responsive while the work runs.
            PumpMessage();
            if (position == 50 && waitForDriver) {
                ::SetEvent(ready);
                // Waits at most kDefaultTimeoutMs; the unsigned DWORD subtraction still gives the
                // elapsed time when GetTickCount wraps around.
                DWORD start = ::GetTickCount();
                while (!dialog->Cancelled && ::GetTickCount() - start < kDefaultTimeoutMs) {
                    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
                    PumpMessage();
                }
                cancelSeen = dialog->Cancelled;
                // Pumps a little more before checking visibility: the cancel alone must not close
                // the dialog, only the next SetProgress does.
                for (int i = 0; i < 10; ++i) PumpMessage();
                stillVisibleAfterCancel = ::IsWindowVisible(dialog->Wnd) != 0;
            }
        }
        // Reached only after all ten steps were accepted, so the dialog ends with success.
        EndProgressDlg(dialog, true);
    }
};
}  // namespace

// Both ways of cancelling at 50 percent make Execute return false after five completed steps.
TEST_F(SetupDialogsTest, ProgressCancelTakesEffectAtTheNextSetProgress) {
    enum class Way { CancelButton, CloseBox };
    for (Way way : {Way::CancelButton, Way::CloseBox}) {
        SCOPED_TRACE(static_cast<int>(way));
        ProgressWork work;
        int positionAtReady = -1;
        std::string message, cancelText;
        bool result = DriveDialog(
            [&] {
                // The event is set only at 50 percent, so the dialog already exists and FindDialog
                // needs no waiting, and the bar reads 50.
                ASSERT_EQ(::WaitForSingleObject(work.ready, kDefaultTimeoutMs), WAIT_OBJECT_0);
                HWND dialog = FindDialog(Query("DLG_PROGRESS", "Installing"));
                ASSERT_NE(dialog, nullptr);
                message = ItemText(dialog, IDC_DLG_TEXT);
                cancelText = ItemText(dialog, IDCANCEL);
                positionAtReady = static_cast<int>(
                    ::SendMessageA(::GetDlgItem(dialog, IDC_DLG_PROGRESS), PBM_GETPOS, 0, 0));
                if (way == Way::CancelButton) {
                    EXPECT_TRUE(PressButton(dialog, IDCANCEL));
                }
                if (way == Way::CloseBox) PressCloseBox(dialog);
                EXPECT_TRUE(WaitForClose(dialog));
            },
            [&] {
                // The "Halt" passed here is expected later as the text of the IDCANCEL button.
                auto* dialog = new TProgressDlg(nullptr, "Installing", "Copying files...", "Halt",
                                                [&](TDialogObj* sender) { work.Run(sender); });
                return dialog->Execute();
            });
        EXPECT_FALSE(result);
        EXPECT_EQ(work.startPosition, 3);
        EXPECT_EQ(positionAtReady, 50);
        EXPECT_EQ(message, "Copying files...");
        EXPECT_EQ(cancelText, "Halt");
        EXPECT_TRUE(work.cancelSeen);
        EXPECT_TRUE(work.stillVisibleAfterCancel);
        EXPECT_EQ(work.completed, (std::vector<int>{10, 20, 30, 40, 50}));
    }
}

// Without a driver nothing cancels, so Execute returns the true passed to EndProgressDlg after all
// ten steps.
TEST_F(SetupDialogsTest, ProgressRunToTheEndReturnsTheSuccessFlag) {
    ProgressWork work;
    work.waitForDriver = false;
    auto* dialog = new TProgressDlg(nullptr, "", "Copying files...", "Cancel",
                                    [&](TDialogObj* sender) { work.Run(sender); });
    EXPECT_TRUE(dialog->Execute());
    EXPECT_EQ(work.completed.size(), 10u);
}

// The notice returns false even when closed with its OK button or Enter.
TEST_F(SetupDialogsTest, NoticeReturnsFalseWhicheverWayItCloses) {
    enum class Way { Ok, Esc, Enter, CloseBox };
    for (Way way : {Way::Ok, Way::Esc, Way::Enter, Way::CloseBox}) {
        SCOPED_TRACE(static_cast<int>(way));
        std::string message, button;
        bool result = DriveDialog(
            [&] {
                HWND dialog = WaitForDialog(Query("DLG_NOTIFY", "Information"));
                ASSERT_NE(dialog, nullptr);
                message = ItemText(dialog, IDC_DLG_TEXT);
                button = ItemText(dialog, IDOK);
                if (way == Way::Ok) PressButton(dialog, IDOK);
                if (way == Way::Esc) PressKey(dialog, VK_ESCAPE);
                if (way == Way::Enter) PressKey(dialog, VK_RETURN);
                if (way == Way::CloseBox) PressCloseBox(dialog);
                EXPECT_TRUE(WaitForClose(dialog));
            },
            [&] { return ShowMessageDlg("Information", "Setup completed.", "Close"); });
        EXPECT_FALSE(result);
        EXPECT_EQ(message, "Setup completed.");
        EXPECT_EQ(button, "Close");
    }
}

// Only Yes accepts; No and Esc both give false.
TEST_F(SetupDialogsTest, LicenceIsAcceptedOnlyWithYes) {
    enum class Way { Yes, No, Esc };
    struct Case {
        Way way;
        bool expected;
    };
    // The CR LF breaks are kept so the edit's text can be compared with the agreement exactly.
    const std::string agreement = "Terms\r\nLine 2\r\nLine 3";
    for (Case c : {Case{Way::Yes, true}, Case{Way::No, false}, Case{Way::Esc, false}}) {
        SCOPED_TRACE(static_cast<int>(c.way));
        std::string text;
        bool result = DriveDialog(
            [&] {
                HWND dialog = WaitForDialog(Query("DLG_LICENSE", "License Agreement"));
                ASSERT_NE(dialog, nullptr);
                text = ItemText(dialog, IDC_DLG_TEXT);
                EXPECT_TRUE(IsEnabled(dialog, IDYES));
                EXPECT_TRUE(IsEnabled(dialog, IDNO));
                if (c.way == Way::Yes) PressButton(dialog, IDYES);
                if (c.way == Way::No) PressButton(dialog, IDNO);
                if (c.way == Way::Esc) PressKey(dialog, VK_ESCAPE);
                EXPECT_TRUE(WaitForClose(dialog));
            },
            [&] { return ShowLicenseDlg(agreement); });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(text, agreement);
    }
}

// A 100-line agreement needs scrolling, so a first visible line of 0 shows the licence opens at
// the top.
TEST_F(SetupDialogsTest, LicenceOpensAtTheTopAndTextIsNotLeftSelectedOnFocus) {
    std::vector<DWORD> selections;
    bool focusReturned = false;
    LRESULT firstVisibleLine = -1;
    std::string agreement;
    for (int i = 1; i <= 100; ++i) agreement += "Clause " + std::to_string(i) + "\r\n";
    DriveDialog(
        [&] {
            HWND dialog = WaitForDialog(Query("DLG_LICENSE", "License Agreement"));
            ASSERT_NE(dialog, nullptr);
            HWND edit = ::GetDlgItem(dialog, IDC_DLG_TEXT);
            // Waits because the focus may reach the edit only after the dialog is found.
            EXPECT_TRUE(WaitUntil([&] { return FocusedWindow(dialog) == edit; }));
            selections.push_back(static_cast<DWORD>(::SendMessageA(edit, EM_GETSEL, 0, 0)));
            firstVisibleLine = ::SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
            // Tab round: Yes, No, back to the text (the dialog manager selects
            // all of an edit that it gives the focus to).
            PressKey(dialog, VK_TAB);
            EXPECT_TRUE(WaitUntil([&] { return FocusedWindow(dialog) == ::GetDlgItem(dialog, IDYES); }));
            PressKey(dialog, VK_TAB);
            EXPECT_TRUE(WaitUntil([&] { return FocusedWindow(dialog) == ::GetDlgItem(dialog, IDNO); }));
            PressKey(dialog, VK_TAB);
            focusReturned = WaitUntil([&] { return FocusedWindow(dialog) == edit; });
            selections.push_back(static_cast<DWORD>(::SendMessageA(edit, EM_GETSEL, 0, 0)));
            PressButton(dialog, IDNO);
            EXPECT_TRUE(WaitForClose(dialog));
        },
        [&] { return ShowLicenseDlg(agreement); });
    EXPECT_EQ(firstVisibleLine, 0);  // opens at the top of the agreement
    EXPECT_TRUE(focusReturned);
    ASSERT_EQ(selections.size(), 2u);
    // A start equal to the end means a caret and no selection; std::hex prints the packed value
    // when it fails.
    for (DWORD selection : selections) EXPECT_EQ(LOWORD(selection), HIWORD(selection)) << std::hex << selection;
}

TEST_F(SetupDialogsTest, ConfirmationTreatsEverythingButYesAsNo) {
    enum class Way { Yes, No, Esc, CloseBox, Enter };
    struct Case {
        Way way;
        bool expected;
    };
    // Enter is expected to give true because Yes is the default button.
    for (Case c : {Case{Way::Yes, true}, Case{Way::No, false}, Case{Way::Esc, false}, Case{Way::CloseBox, false},
                   Case{Way::Enter, true}}) {
        SCOPED_TRACE(static_cast<int>(c.way));
        std::string message, yes, no;
        bool result = DriveDialog(
            [&] {
                HWND dialog = WaitForDialog(Query("DLG_CONFIRM", "Welcome"));
                ASSERT_NE(dialog, nullptr);
                message = ItemText(dialog, IDC_DLG_TEXT);
                yes = ItemText(dialog, IDYES);
                no = ItemText(dialog, IDNO);
                if (c.way == Way::Yes) PressButton(dialog, IDYES);
                if (c.way == Way::No) PressButton(dialog, IDNO);
                if (c.way == Way::Esc) PressKey(dialog, VK_ESCAPE);
                if (c.way == Way::CloseBox) PressCloseBox(dialog);
                if (c.way == Way::Enter) PressKey(dialog, VK_RETURN);  // Yes is the default button
                EXPECT_TRUE(WaitForClose(dialog));
            },
            [&] { return ShowConfirmDlg("Welcome", "Install the product?", "Install", "Quit"); });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(message, "Install the product?");
        EXPECT_EQ(yes, "Install");
        EXPECT_EQ(no, "Quit");
    }
}

// Each call passes an empty caption and is expected to keep its template's title.
TEST_F(SetupDialogsTest, EmptyCaptionKeepsTheTemplateTitle) {
    struct Case {
        const char* templateName;
        const char* title;
        std::function<bool()> show;
    };
    PasswordCheck check{"x", {}};
    const Case cases[] = {
        {"DLG_NOTIFY", "Message", [] { return ShowMessageDlg("", "m", "OK"); }},
        {"DLG_CONFIRM", "Confirmation", [] { return ShowConfirmDlg("", "m", "Yes", "No"); }},
        {"DLG_PASSWORD", "Decrypting Files", [&] { return ShowTestPasswordDlg(check, ""); }},
        {"DLG_PROGRESS", "Progress",
         [] {
             // The loop keeps the progress dialog open until the driver's close box makes
             // SetProgress return false.
             return (new TProgressDlg(nullptr, "", "m", "Cancel", [](TDialogObj* sender) {
                        auto* dialog = static_cast<TProgressDlg*>(sender);
                        while (dialog->SetProgress(50)) {
                            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
                            PumpMessage();
                        }
                        EndProgressDlg(dialog, false);
                    }))->Execute();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateName);
        bool found = false;
        DriveDialog(
            [&] {
                HWND dialog = WaitForDialog(Query(c.templateName, c.title));
                found = dialog != nullptr;
                // Closed whichever template it is; only whether it was found counts, not the
                // result.
                if (dialog) PressCloseBox(dialog);
            },
            c.show);
        EXPECT_TRUE(found);
    }
}

TEST_F(SetupDialogsTest, MissingTemplatesMakeEveryEntryReturnFalseSilently) {
    // Kernel32 holds none of the dialog templates, so every entry finds none.
    DialogInstance = ::GetModuleHandleA("kernel32.dll");  // holds none of the templates
    PasswordCheck check{"x", {}};
    WindowCreationCounter windows;
    // The zero count checked at the end means something only once the counter is active.
    ASSERT_TRUE(windows.Active());
    EXPECT_FALSE(ShowTestPasswordDlg(check));
    EXPECT_FALSE(ShowMessageDlg("c", "m", "OK"));
    EXPECT_FALSE(ShowLicenseDlg("agreement"));
    EXPECT_FALSE(ShowConfirmDlg("c", "m", "Yes", "No"));
    bool workRan = false;
    EXPECT_FALSE((new TProgressDlg(nullptr, "c", "m", "Cancel", [&](TDialogObj*) { workRan = true; }))->Execute());
    EXPECT_EQ(windows.Count(), 0);
    EXPECT_FALSE(workRan);
    EXPECT_TRUE(check.seen.empty());
}
