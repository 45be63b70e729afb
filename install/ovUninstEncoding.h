// The encoding of an uninstall INF, for the programs that write and read it.
//
// The setup program writes the INF through the 8-bit ("A") functions, so its
// text is in the process's active code page: UTF-8 for a UTF-8 setup, the
// system's ANSI code page otherwise. The uninstaller, shared by every
// product, must read each INF in the code page its own "A" functions use;
// the INF's record of its encoding says whether a converted copy is needed.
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

// The code page of an uninstall INF's text: UTF-8 when it records so,
// otherwise the system's ANSI code page.
UINT UninstallInfCodePage(const std::string& infPath);

// The INF as "A" functions of code page codePage must read it: infPath
// itself when it is in that code page already, otherwise a new temporary
// file with the text converted (the caller deletes it). Raises Exception
// when the INF holds a name that codePage cannot write, as a UTF-8 INF read
// on a Windows that runs no program with UTF-8.
std::string UninstallInfInCodePage(const std::string& infPath, UINT codePage);
// The same for this process's code page (GetACP).
std::string UninstallInfForThisProcess(const std::string& infPath);

}  // namespace sx
