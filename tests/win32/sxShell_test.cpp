// The folder browser and window centring, driven as a user would (needs a
// display: skipped when Wine has none).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <thread>

#include "install/ovUtilsWin.h"
#include "common/sxShell.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

bool HaveDisplay() {
    HWND probe = ::CreateWindowA("STATIC", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!probe) return false;
    ::DestroyWindow(probe);
    return true;
}

// Waits (bounded) for a visible dialog with that caption.
HWND WaitForDialog(const char* caption) {
    for (int i = 0; i < 400; ++i) {
        HWND window = ::FindWindowA("#32770", caption);
        if (window && ::IsWindowVisible(window)) return window;
        ::Sleep(25);
    }
    return nullptr;
}

// Drives the browser from a second thread: optionally selects a folder, then
// presses OK or Cancel.
class BrowserDriver {
public:
    BrowserDriver(const char* caption, std::string select, int button)
        : thread_([=] {
              HWND dialog = WaitForDialog(caption);
              found_ = dialog != nullptr;
              if (!dialog) return;
              RECT rect;
              ::GetWindowRect(dialog, &rect);
              centre_ = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
              if (!select.empty()) selected_ = SelectFolder(dialog, select);
              ::PostMessageA(dialog, WM_COMMAND, button, 0);
          }) {}
    ~BrowserDriver() {
        if (thread_.joinable()) thread_.join();
    }
    bool Found() {
        thread_.join();
        return found_;
    }
    POINT Centre() const { return centre_; }
    bool Selected() const { return selected_; }

private:
    // Selects path in the browser and waits (bounded) until its tree shows
    // the folder as the selected item; the tree fills in asynchronously.
    static bool SelectFolder(HWND dialog, const std::string& path) {
        std::string name = path.substr(path.find_last_of('\\') + 1);
        HWND tree = ::FindWindowExA(dialog, nullptr, "SysTreeView32", nullptr);
        for (int i = 0; tree && i < 200; ++i) {
            ::SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
            char text[MAX_PATH] = {};
            TVITEMA item = {};
            item.mask = TVIF_TEXT;
            item.hItem = TreeView_GetSelection(tree);
            item.pszText = text;
            item.cchTextMax = sizeof text;
            if (item.hItem && ::SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) &&
                name == text)
                return true;
            ::Sleep(50);
        }
        return false;
    }

    std::atomic<bool> selected_{false};
    std::atomic<bool> found_{false};
    POINT centre_{};
    std::thread thread_;
};

}  // namespace

TEST(BrowseForFolder, ChosenFolderIsReturned) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    // A folder of this test's own: the temporary folder changes all the time
    // while other tests run, and the browser's tree follows such changes.
    std::string expected = "C:\\sxbrowse-test\\pick";
    ASSERT_TRUE(ForceDirectories(expected));
    BrowserDriver driver("Pick a folder", expected, IDOK);
    std::string folder = "unchanged";
    bool chosen = BrowseForFolder(nullptr, "Pick a folder", "Where to install", folder, "Cancel", "OK");
    ASSERT_TRUE(driver.Found());
    ASSERT_TRUE(driver.Selected());
    EXPECT_TRUE(chosen);
    EXPECT_EQ(folder, expected);
    // Centred on the screen when there is no owner.
    EXPECT_NEAR(driver.Centre().x, ::GetSystemMetrics(SM_CXFULLSCREEN) / 2, 2);
}

TEST(BrowseForFolder, CancelLeavesFolderUnchanged) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    BrowserDriver driver("Choose", "", IDCANCEL);
    std::string folder = "C:\\previous";
    EXPECT_FALSE(BrowseForFolder(nullptr, "Choose", "prompt", folder, "Cancel", "OK"));
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(folder, "C:\\previous");
}

TEST(CenterWindow, CentresOnOwnerAndStaysOnScreen) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    HWND owner = ::CreateWindowA("STATIC", "owner", WS_POPUP, 100, 80, 400, 300, nullptr, nullptr, nullptr, nullptr);
    HWND window = ::CreateWindowA("STATIC", "child", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner && window);
    CenterWindow(owner, window);
    RECT rect;
    ::GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 100 + (400 - 200) / 2);
    EXPECT_EQ(rect.top, 80 + (300 - 100) / 2);
    EXPECT_EQ(rect.right - rect.left, 200);

    int screenWidth = ::GetSystemMetrics(SM_CXFULLSCREEN);
    ::MoveWindow(owner, screenWidth - 50, -400, 100, 100, FALSE);
    CenterWindow(owner, window);
    ::GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, screenWidth - 200);
    EXPECT_EQ(rect.top, 0);
    ::DestroyWindow(window);
    ::DestroyWindow(owner);
}

namespace {

struct BoxSeen {
    bool found = false;
    std::string text;
};

// Waits for a message box with that caption, reads its text and presses a
// button.
std::thread AnswerBox(const char* caption, int button, BoxSeen& seen) {
    return std::thread([caption, button, &seen] {
        HWND box = WaitForDialog(caption);
        seen.found = box != nullptr;
        if (!box) return;
        char text[512] = {};
        ::GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        seen.text = text;
        ::PostMessageA(box, WM_COMMAND, button, 0);
    });
}

}  // namespace

TEST(MessageBoxes, QuestionAndErrorWithExpandedLineBreaks) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    BoxSeen seen;
    std::thread driver = AnswerBox("Confirmation", IDYES, seen);
    EXPECT_TRUE(Confirm("Remove it?\\nReally"));
    driver.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, "Remove it?\r\nReally");

    driver = AnswerBox("Confirmation", IDNO, seen);
    EXPECT_FALSE(AskYesNo(nullptr, "Again?"));
    driver.join();

    driver = AnswerBox("Error", IDOK, seen);
    ShowError("Disk full\\nTry again");
    driver.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, "Disk full\r\nTry again");
}
