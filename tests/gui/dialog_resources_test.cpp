// The dialog templates and icons as resources: their layout, the German
// resource library that replaces them, and screenshots of every dialog.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/win32/Handle.h"
#include "dialogs/sxDialogIds.h"
#include "dialogs/sxDialogs.h"
#include "dialogs/sxDialogsSL.h"
#include "tests/gui/GuiTest.h"

using namespace sx;
using namespace sx::gui;

namespace {

// Style bits every template has; ExpectedTemplate::style holds only the bits beyond these and
// DS_SETFONT.
constexpr DWORD kFrame = DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION;
// Style bits every control in the templates has.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Title, size in dialog units, extra style bits and the controls, in template order.
struct ExpectedTemplate {
    const char* name;
    const char* title;
    int cx, cy;
    DWORD style;  // beyond kFrame and DS_SETFONT
    std::vector<TTemplateItem> items;
};

// Each template with its controls: id, class, text, style, place.
const std::vector<ExpectedTemplate>& Expected() {
    // Built once on first use; callers receive a reference to the same vector.
    static const std::vector<ExpectedTemplate> templates = {
        {"DLG_PASSWORD", "Decrypting Files", 220, 75, WS_SYSMENU | DS_SYSMODAL,
         {{10, "STATIC", "", kChild | SS_LEFT, 33, 11, 180, 10},
          // ES_AUTOHSCROLL added, so that passwords longer than the box can be typed.
          {11, "EDIT", "", kChild | ES_PASSWORD | ES_AUTOHSCROLL | ES_NOHIDESEL | WS_BORDER | WS_TABSTOP,
           33, 25, 180, 12},
          {12, "STATIC", "", kChild | SS_LEFT, 33, 41, 180, 10},
          {13, "STATIC", "PSWICON", kChild | SS_ICON, 6, 11, 18, 20},
          {1, "BUTTON", "OK", kChild | BS_DEFPUSHBUTTON, 109, 54, 50, 14},
          {2, "BUTTON", "Cancel", kChild | BS_PUSHBUTTON, 163, 54, 50, 14}}},
        {"DLG_PROGRESS", "Progress", 228, 67, WS_SYSMENU,
         {{10, "STATIC", "Text", kChild | SS_LEFT, 33, 9, 168, 27},
          {13, "STATIC", "MAINICON", kChild | SS_ICON, 7, 9, 18, 20},
          {104, "msctls_progress32", "", kChild, 11, 45, 154, 8},
          {2, "BUTTON", "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 173, 45, 45, 14}}},
        {"DLG_NOTIFY", "Message", 203, 66, WS_SYSMENU,
         {{1, "BUTTON", "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 143, 46, 50, 14},
          {10, "STATIC", "Text", kChild | SS_LEFT, 36, 8, 160, 35},
          {13, "STATIC", "MAINICON", kChild | SS_ICON, 9, 8, 20, 20}}},
        {"DLG_LICENSE", "License Agreement", 277, 272, 0,
         {{10, "EDIT", "", kChild | ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 6, 264, 222},
          {-1, "STATIC",
           "Do you accept all of the terms of the preceding License Agreement? If you choose No, Setup will "
           "close. To continue you must accept this agreement.",
           kChild | SS_LEFT, 8, 233, 260, 18},
          {6, "BUTTON", "&Yes", kChild | BS_PUSHBUTTON | WS_TABSTOP, 163, 255, 50, 14},
          {7, "BUTTON", "&No", kChild | BS_PUSHBUTTON | WS_TABSTOP, 220, 255, 50, 14}}},
        {"DLG_CONFIRM", "Confirmation", 233, 66, WS_SYSMENU,
         {{6, "BUTTON", "Yes", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 121, 46, 50, 14},
          {7, "BUTTON", "No", kChild | BS_PUSHBUTTON | WS_TABSTOP, 176, 46, 50, 14},
          {10, "STATIC", "Text", kChild | SS_LEFT, 37, 10, 191, 35},
          {13, "STATIC", "MAINICON", kChild | SS_ICON, 7, 10, 18, 20}}},
    };
    return templates;
}

// The German library, loaded beside the test program.
class DialogLibrary {
public:
    // Get returns null when the library could not be loaded; the tests that need it assert on
    // that.
    DialogLibrary() : library_(::LoadLibraryA("sxdialogs_de.dll")) {}
    HMODULE Get() const { return library_.Get(); }

private:
    win::TScopedLibrary library_;
};

class DialogResourcesTest : public GuiTest {};

// Two images are equal when their width, height and bit count agree; nothing else is compared.
struct IconImage {
    int width, height, bitCount;
    bool operator==(const IconImage& other) const {
        return width == other.width && height == other.height && bitCount == other.bitCount;
    }
};

// Parses a group-icon resource: a 6-byte header holding the entry count in bytes 4 and 5, then
// 14-byte entries. The loop stops at any entry that would run past the resource, so three entries
// need 6 + 3 × 14 = 48 bytes. A missing or too-short resource gives an empty list.
std::vector<IconImage> GroupIcon(HMODULE module, const char* name) {
    HRSRC resource = ::FindResourceA(module, name, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
    if (!resource) return {};
    const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, resource)));
    DWORD size = ::SizeofResource(module, resource);
    if (!data || size < 6) return {};
    size_t count = data[4] | data[5] << 8;
    std::vector<IconImage> images;
    for (size_t i = 0; i < count && 6 + (i + 1) * 14 <= size; ++i) {
        const BYTE* entry = data + 6 + i * 14;  // width, height, colours, 0, planes, bit count, size, id
        // A width or height byte of 0 means 256 pixels; the bit count is the little-endian word at
        // bytes 6 and 7.
        images.push_back({entry[0] ? entry[0] : 256, entry[1] ? entry[1] : 256, entry[6] | entry[7] << 8});
    }
    return images;
}

}  // namespace

// Every template in the program must match Expected() exactly: title, size, style, font, and each
// control's id, class, text, style and place, in order.
TEST(DialogTemplates, ProgramTemplatesAreAsDesigned) {
    for (const ExpectedTemplate& expected : Expected()) {
        SCOPED_TRACE(expected.name);
        TDialogTemplate actual = ReadDialogTemplate(::GetModuleHandleA(nullptr), expected.name);
        EXPECT_EQ(actual.title, expected.title);
        EXPECT_EQ(actual.cx, expected.cx);
        EXPECT_EQ(actual.cy, expected.cy);
        EXPECT_EQ(actual.style, kFrame | DS_SETFONT | expected.style) << std::hex << actual.style;
        EXPECT_EQ(actual.fontName, "MS Sans Serif");
        EXPECT_EQ(actual.fontSize, 8);
        ASSERT_EQ(actual.items.size(), expected.items.size());
        for (size_t i = 0; i < actual.items.size(); ++i) {
            const TTemplateItem& a = actual.items[i];
            const TTemplateItem& e = expected.items[i];
            SCOPED_TRACE(e.id);
            EXPECT_EQ(a.id, e.id);
            // Class names are compared without regard to case.
            EXPECT_STRCASEEQ(a.className.c_str(), e.className.c_str());
            EXPECT_EQ(a.text, e.text);
            EXPECT_EQ(a.style, e.style) << std::hex << a.style;
            EXPECT_EQ((std::vector<int>{a.x, a.y, a.cx, a.cy}), (std::vector<int>{e.x, e.y, e.cx, e.cy}));
        }
    }
}

// The library's templates must change the title but keep the style, the size, and each control's
// id, class, style and place; control texts are not compared.
TEST(DialogTemplates, LibraryTemplatesHaveTheSameControlsWithOtherTexts) {
    DialogLibrary library;
    ASSERT_NE(library.Get(), nullptr) << "sxdialogs_de.dll not found beside the test";
    for (const ExpectedTemplate& expected : Expected()) {
        SCOPED_TRACE(expected.name);
        TDialogTemplate own = ReadDialogTemplate(::GetModuleHandleA(nullptr), expected.name);
        TDialogTemplate other = ReadDialogTemplate(library.Get(), expected.name);
        EXPECT_NE(other.title, own.title);
        EXPECT_EQ(other.style, own.style);
        EXPECT_EQ((std::vector<int>{other.cx, other.cy}), (std::vector<int>{own.cx, own.cy}));
        ASSERT_EQ(other.items.size(), own.items.size());
        for (size_t i = 0; i < own.items.size(); ++i) {
            EXPECT_EQ(other.items[i].id, own.items[i].id);
            EXPECT_EQ(other.items[i].className, own.items[i].className);
            EXPECT_EQ(other.items[i].style, own.items[i].style);
            EXPECT_EQ((std::vector<int>{other.items[i].x, other.items[i].y, other.items[i].cx, other.items[i].cy}),
                      (std::vector<int>{own.items[i].x, own.items[i].y, own.items[i].cx, own.items[i].cy}));
        }
    }
}

TEST(DialogTemplates, IconsHoldTheListedImages) {
    DialogLibrary library;
    // The library handle may be null, and the ASSERT inside the loop then stops the test.
    for (HMODULE module : {::GetModuleHandleA(nullptr), library.Get()}) {
        ASSERT_NE(module, nullptr);
        // Images must appear in the order given, since the vectors are compared element by
        // element.
        EXPECT_EQ(GroupIcon(module, "MAINICON"), (std::vector<IconImage>{{16, 16, 4}, {32, 32, 4}, {32, 32, 8}}));
        EXPECT_EQ(GroupIcon(module, "PSWICON"), (std::vector<IconImage>{{32, 32, 4}, {16, 16, 4}}));
        EXPECT_EQ(GroupIcon(module, "PACKICON"), (std::vector<IconImage>{{32, 32, 4}}));
    }
}

namespace {

// One dialog shown through its entry function with the texts of a run.
struct Showcase {
    // The template to look for, the screenshot's base name, whether the icon control must hold an
    // icon, the button that closes the dialog, and the call that shows it.
    const char* templateName;
    const char* shotName;
    bool hasIcon;
    int closeButton;
    std::function<bool()> show;
};

// Rejects every password, so the password dialog can only end through Cancel.
bool AcceptNothing(void*, const std::string&) { return false; }

std::vector<Showcase> Showcases() {
    return {
        {"DLG_PASSWORD", "password", true, IDCANCEL,
         [] {
             return ShowPasswordDlg("", "Please enter the password of this package:", "Invalid password", "OK",
                                    "Cancel", nullptr, AcceptNothing);
         }},
        {"DLG_PROGRESS", "progress", true, IDCANCEL,
         [] {
             return (new TProgressDlg(nullptr, "", "Extracting files, please wait...\r\nC:\\Program Files\\Product",
                                      "Cancel", [](TDialogObj* sender) {
                                          auto* dialog = static_cast<TProgressDlg*>(sender);
                                          dialog->SetProgress(40);
                                          // Keeps the bar at 40 until SetProgress returns false,
                                          // which is when the dialog was cancelled; it then ends
                                          // the dialog with false.
                                          while (dialog->SetProgress(40)) {
                                              ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
                                              PumpMessage();
                                          }
                                          EndProgressDlg(dialog, false);
                                      }))
                 ->Execute();
         }},
        {"DLG_NOTIFY", "notify", true, IDOK, [] { return ShowMessageDlg("", "Setup completed.", "OK"); }},
        {"DLG_LICENSE", "license", false, IDNO,
         [] {
             std::string text;
             // Forty numbered lines of licence text.
             for (int i = 1; i <= 40; ++i)
                 text += std::to_string(i) + ". The licensee may install the product on any number of computers.\r\n";
             return ShowLicenseDlg(text);
         }},
        {"DLG_CONFIRM", "confirm", true, IDNO,
         [] {
             return ShowConfirmDlg("", "This will install Product 1.0 on your computer. Do you wish to continue?",
                                   "Yes", "No");
         }},
    };
}

// Shows every dialog from DialogInstance with its template's title, checks
// the icon and the title, saves a screenshot and closes it.
void ShowEveryDialog(HMODULE module, const std::string& suffix) {
    // The expected title is read from the same module that the dialog is shown from.
    for (const Showcase& showcase : Showcases()) {
        SCOPED_TRACE(showcase.templateName);
        TDialogTemplate expected = ReadDialogTemplate(module, showcase.templateName);
        bool found = false, iconLoaded = false, saved = false;
        std::string title;
        std::vector<int> outside;
        DriveDialog(
            [&] {
                TDialogQuery query = TDialogQuery::ForTemplate(module, showcase.templateName);
                query.processId = ::GetCurrentProcessId();
                HWND dialog = WaitForDialog(query);
                found = dialog != nullptr;
                // found stays false, and the checks after DriveDialog report it.
                if (!dialog) return;
                title = WindowText(dialog);
                iconLoaded = ::SendDlgItemMessageA(dialog, IDC_DLG_ICON, STM_GETICON, 0, 0) != 0;
                outside = ControlsOutsideClient(dialog);
                // The suffix keeps the screenshots from the program and from the library apart,
                // for example "notify" and "notify-de".
                saved = SaveScreenshot(dialog, GuiTest::ScreenshotPath(showcase.shotName + suffix));
                PressButton(dialog, showcase.closeButton);
                EXPECT_TRUE(WaitForClose(dialog));
            },
            showcase.show);
        EXPECT_TRUE(found);
        EXPECT_EQ(title, expected.title);
        // Names the first control that sticks out of the client area, or 0 when there is none.
        EXPECT_TRUE(outside.empty()) << "control " << (outside.empty() ? 0 : outside[0]) << " is cut off";
        if (showcase.hasIcon) {
            EXPECT_TRUE(iconLoaded);
        }
        EXPECT_TRUE(saved);
    }
}

}  // namespace

TEST_F(DialogResourcesTest, EveryDialogShowsFromTheProgram) { ShowEveryDialog(::GetModuleHandleA(nullptr), ""); }

TEST_F(DialogResourcesTest, EveryDialogShowsFromTheResourceLibrary) {
    DialogLibrary library;
    ASSERT_NE(library.Get(), nullptr);
    // Entry functions take their templates from DialogInstance, so setting it to the library shows
    // the German dialogs.
    DialogInstance = library.Get();
    ShowEveryDialog(library.Get(), "-de");
}
