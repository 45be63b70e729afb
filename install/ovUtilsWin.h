// The Win32 half of the file utilities: path macros over the registry and the
// system folders, programs, message boxes, window placement, file times,
// short paths and the pending renames and deletions at the next restart.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/StringList.h"
#include "base/win32/IniFile.h"
#include "install/ovUtils.h"

namespace sx {

constexpr const char* kConfirmationCaption = "Confirmation";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kWindowsSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion";

// A string value of HKLM\Software\Microsoft\Windows\CurrentVersion (empty if
// the value is missing); raises Exception when the key cannot be read.
std::string ReadWindowsSetting(const std::string& valueName);
// The same from another key below HKEY_LOCAL_MACHINE.
std::string ReadWindowsSettingFrom(const std::string& key, const std::string& valueName);
// The value of one path macro on this machine.
std::string PathMacroValue(const std::string& macro);
// Expands the path macros with the values of this machine.
std::string ExpandPathMacros(const std::string& text);

std::string GetWindowsDir();
std::string GetSystemDir();
// The folder of the running program (no trailing backslash except a root).
std::string GetThisDir();

// Starts the program and waits for it; returns its exit code, or -1 when it
// cannot start. cancelCheck, when set, is asked every 100 ms; true
// terminates the program with exit code 0.
int32_t RunAndWait(const std::string& program, const std::string& parameters, int32_t showCommand,
                   bool highPriority, const std::function<bool()>& cancelCheck);

bool AskYesNo(HWND owner, const std::string& text);
bool Confirm(const std::string& text);
void ShowErrorBox(HWND owner, const std::string& text);
void ShowError(const std::string& text);
// The box of ShowError for a text whose line breaks are real already, so
// that a path in it keeps every backslash.
void ShowErrorMessage(const std::string& text);

void CenterWindow(HWND owner, HWND window);

bool SetFileTimes(const std::string& fileName, TDateTime creation, TDateTime lastAccess, TDateTime lastWrite);
void SetFileDate(const std::string& fileName, TDateTime dateTime);
// Frees the INI file object, then flushes Windows' cached data of its file.
void FlushIniFile(std::unique_ptr<win::TIniFile> iniFile);

// The short (8.3) form of a path; the path itself when it has none (for
// example when it does not exist).
std::string GetShortPath(const std::string& path);
bool IsWindowsNT();

// Schedules the renames (sources[i] replaces targets[i]) or, without
// targets, the deletions of sources at the next restart.
void SchedulePendingOperations(const TStringList& sources, const TStringList* targets);
// Schedules the deletion of one file or (empty) folder at the next restart;
// false when the system refuses it.
bool ScheduleDeletion(const std::string& path);
// Takes back the deletions at the next restart that are pending for paths
// (as MoveFileEx records them); a rename stays. Returns the number dropped.
int CancelPendingDeletions(const TStringList& paths);
// The WININIT.INI form of the same, for Windows versions without
// MoveFileEx: writes the lines into the "[rename]" section of iniFile.
void WritePendingOperationsToIni(const std::string& iniFile, const TStringList& sources,
                                 const TStringList* targets);

}  // namespace sx
