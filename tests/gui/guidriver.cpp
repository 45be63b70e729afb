// sxguidriver: drives the dialogs of another program from a script.
//
//   sxguidriver [--timeout MS] COMMAND...
//
// Commands run in order; the first that fails ends the program with exit
// code 1 and a message on stderr. Exit code 0 when all succeeded.
//   --warmup                   create and destroy one window (starts Wine's
//                              desktop so that later tests do not pay for it)
//   wait-title TITLE           wait for a visible dialog with this title
//   wait-template MODULE NAME  wait for a dialog with the title and controls
//                              of template NAME in MODULE (a .exe or .dll)
//   wait-controls NAME MODULE  the same, matching the controls only
//   print ID                   print the text of control ID on stdout
//   expect ID TEXT             fail unless control ID shows TEXT (ID 0: the title)
//   wait-text ID PREFIX        wait until control ID shows a text that starts
//                              with PREFIX
//   type ID TEXT               type TEXT into control ID
//   set ID TEXT                replace the text of control ID
//   press ID                   click button ID
//   key esc|enter|tab          press a key in the dialog
//   browse-select PATH         select PATH in the shell's folder browser
//   close                      click the close box
//   wait-closed                wait until the dialog is gone
//   shot FILE.bmp              save a screenshot of the dialog
//   hold FILE                  wait until FILE exists (a script takes its
//                              own screenshot meanwhile)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gui/GuiDriver.h"

using namespace sx::gui;

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "sxguidriver: %s\n", message.c_str());
    return 1;
}

int Warmup() {
    HWND window = ::CreateWindowExA(0, "STATIC", "warm-up", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, nullptr);
    if (!window) return 0;  // no display: nothing to warm up
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
    ::DestroyWindow(window);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    DWORD timeout = kDefaultTimeoutMs;
    HWND dialog = nullptr;
    auto need = [&](size_t i, size_t count) { return i + count < args.size() + 1; };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& command = args[i];
        auto argument = [&](size_t k) { return args[i + k]; };
        if (command == "--warmup") return Warmup();
        if (command == "--timeout" && need(i, 2)) {
            timeout = static_cast<DWORD>(std::strtoul(argument(1).c_str(), nullptr, 10));
            i += 1;
            continue;
        }
        if (command == "wait-title" && need(i, 2)) {
            TDialogQuery query;
            query.title = argument(1);
            dialog = WaitForDialog(query, timeout);
            if (!dialog) return Fail("no dialog titled \"" + argument(1) + "\"");
            i += 1;
            continue;
        }
        if ((command == "wait-template" || command == "wait-controls") && need(i, 3)) {
            HMODULE module = ::LoadLibraryExA(argument(1).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            if (!module) return Fail("cannot load " + argument(1));
            TDialogQuery query;
            try {
                query = TDialogQuery::ForTemplate(module, argument(2).c_str(), command == "wait-template");
            } catch (const std::exception& e) {
                return Fail(e.what());
            }
            ::FreeLibrary(module);
            dialog = WaitForDialog(query, timeout);
            if (!dialog) return Fail("no dialog of template " + argument(2));
            i += 2;
            continue;
        }
        if (!dialog) return Fail("\"" + command + "\" needs a dialog: wait for one first");
        int id = need(i, 2) ? std::atoi(argument(1).c_str()) : 0;
        if (command == "print" && need(i, 2)) {
            std::printf("%s\n", (id ? ItemText(dialog, id) : WindowText(dialog)).c_str());
            i += 1;
        } else if (command == "expect" && need(i, 3)) {
            std::string text = id ? ItemText(dialog, id) : WindowText(dialog);
            if (text != argument(2)) return Fail("control " + argument(1) + " shows \"" + text + "\"");
            i += 2;
        } else if (command == "wait-text" && need(i, 3)) {
            std::string prefix = argument(2);
            std::string text;
            if (!WaitUntil([&] {
                    text = id ? ItemText(dialog, id) : WindowText(dialog);
                    return text.compare(0, prefix.size(), prefix) == 0;
                }, timeout))
                return Fail("control " + argument(1) + " shows \"" + text + "\"");
            i += 2;
        } else if (command == "type" && need(i, 3)) {
            if (!TypeText(dialog, id, argument(2))) return Fail("cannot type into " + argument(1));
            i += 2;
        } else if (command == "set" && need(i, 3)) {
            if (!ReplaceText(dialog, id, argument(2))) return Fail("cannot set " + argument(1));
            i += 2;
        } else if (command == "press" && need(i, 2)) {
            if (!PressButton(dialog, id)) return Fail("cannot press " + argument(1));
            i += 1;
        } else if (command == "key" && need(i, 2)) {
            WORD key = argument(1) == "esc" ? VK_ESCAPE : argument(1) == "enter" ? VK_RETURN : VK_TAB;
            PressKey(dialog, key);
            i += 1;
        } else if (command == "browse-select" && need(i, 2)) {
            if (!SelectBrowserFolder(dialog, argument(1), timeout)) return Fail("cannot select " + argument(1));
            i += 1;
        } else if (command == "close") {
            PressCloseBox(dialog);
        } else if (command == "wait-closed") {
            if (!WaitForClose(dialog, timeout)) return Fail("the dialog is still open");
        } else if (command == "shot" && need(i, 2)) {
            if (!SaveScreenshot(dialog, argument(1))) return Fail("cannot save " + argument(1));
            i += 1;
        } else if (command == "hold" && need(i, 2)) {
            std::string file = argument(1);
            if (!WaitUntil([&] { return ::GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES; }, timeout))
                return Fail("gave up waiting for " + file);
            i += 1;
        } else {
            return Fail("unknown or incomplete command \"" + command + "\"");
        }
    }
    return 0;
}
