// The uninstall record of one setup run: what an uninstaller must undo, the
// uninstall INF that carries it, and the product's entry in the Windows list
// of installed programs.
#pragma once

#include <windows.h>

#include <string>

#include "base/StringList.h"

namespace sx {

constexpr const char* kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kUninstallIconsKey = "Software\\Ovelto Systems\\Uninstall Icons";
constexpr const char* kUninstallerPath = "<CommonFilesDir>\\Ovelto Systems\\ovUninst.exe";

// The uninstall INF's record of its own encoding: "Encoding" in "General"
// holds "UTF-8" when the INF's text is UTF-8; without it the text is in the
// system's ANSI code page, as every INF of a setup without UTF-8 is.
constexpr const char* kInfEncodingKey = "Encoding";
constexpr const char* kInfEncodingUtf8 = "UTF-8";

class TUninstallINF {
public:
    std::string programName;
    std::string encoding;        // "UTF-8" or empty (the system's ANSI code page)
    std::string afterUninstall;
    std::string afterUninstallParams;
    std::string uninstallKeyPath;
    std::string iconEntry;
    TStringList files;           // installed files and shell links
    TStringList folders;         // created folders, in creation order
    TStringList registryKeys;    // "ROOT\key path"
    TStringList registryValues;  // "ROOT\key path=value name"

    // Writes the Uninstall key values and the icon entry under
    // HKEY_LOCAL_MACHINE; nothing when programName is empty.
    void RegisterUninstall(const std::string& infPath);
    // RegisterUninstall, then the uninstall INF at infPath.
    void WriteUninstallInf(const std::string& infPath);
};

// The encoding record for an INF written by this process: "UTF-8" when the
// process's "A" functions take UTF-8, else empty.
std::string EncodingOfThisProcess();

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

// The uninstall command that an installed product registered, preferring the
// silent one; empty when there is none.
std::string GetUninstallCommand(const std::string& productName);

}  // namespace sx
