// The encoding of an uninstall INF, for the programs that write and read it.
//
// The setup program writes the INF through the 8-bit ("A") functions, so its
// text is in the process's active code page: UTF-8 for a UTF-8 setup, the
// system's ANSI code page otherwise. The uninstaller, shared by every
// product, must read each INF in the code page its own "A" functions use;
// the INF's record of its encoding says whether the text needs converting.
#pragma once

#include <windows.h>

#include <string>

#include "base/win32/CodePage.h"
#include "install/ovUninstInf.h"

namespace sx {

// The encoding record for an INF written by this process: kInfEncodingUtf8
// when the process's "A" functions take UTF-8, else empty (no record).
inline std::string EncodingOfThisProcess() {
    return win::ActiveCodePage() == win::kUtf8CodePage ? kInfEncodingUtf8 : std::string();
}

// The code page of an uninstall INF's text, from the plan read from it
// (its structure is ASCII, so the record reads the same in any code page):
// UTF-8 when it records so, otherwise the system's ANSI code page.
UINT UninstallInfCodePage(const TUninstallPlan& plan);

// The INF's text (whose plan is plan) as "A" functions of code page to must
// read it. Raises Exception when the text holds a name that to cannot
// write, as a UTF-8 INF read on a Windows that runs no program with UTF-8.
std::string UninstallInfTextIn(const std::string& text, const TUninstallPlan& plan, UINT to);

}  // namespace sx
