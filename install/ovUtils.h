// Path macros, path and text helpers, temporary names and the other small
// file utilities shared by the setup run, the install actions and the
// component setup. Everything here is portable; the routines that need the
// Windows API directly are in ovUtilsWin.h.
//
// Paths are in Windows form (backslash separators). Natively the platform
// layer maps them to POSIX paths, so these routines also run in the builder
// and the native tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/StringList.h"

namespace sx {

// Date and time as whole days since 30 December 1899 plus the fraction of
// the day, local time; 0 means "not set".
using TDateTime = double;

// --- Path macros ----------------------------------------------------------

// The path macros in the order in which expansion looks for them.
extern const char* const kPathMacros[6];

// Gives the value of one macro of kPathMacros (the token with its brackets).
using MacroValueFn = std::function<std::string(const std::string& macro)>;

// Expands every path macro of text, one macro per pass in table order; after
// each replacement every pair of backslashes becomes one. A text without
// macros comes back unchanged. Exceptions of valueOf pass to the caller.
std::string ExpandPathMacrosWith(const std::string& text, const MacroValueFn& valueOf);

// --- Folders and paths ----------------------------------------------------

bool DirectoryExists(const std::string& path);
// Creates every missing folder of path (never the drive root), appending
// each created folder to created when given. False for an empty path or
// when a folder could not be created; folders made before stay.
bool ForceDirectories(const std::string& path, TStringList* created = nullptr);
std::string StripTrailingBackslash(const std::string& path);
// "C:\" (or "") first, then every name between backslashes.
TStringList SplitPath(const std::string& path);
std::string JoinPathPrefix(const TStringList& elements, int n);
std::string JoinPath(const std::string& folder, const std::string& name);
// The folder part of a path without a trailing backslash (kept for a root
// such as C:\), and the name part.
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);

// --- Texts ----------------------------------------------------------------

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);
// Every two-character "\n" becomes CR LF.
std::string ExpandLineBreaks(const std::string& text);
void RemoveEmptyLines(TStringList& list);
std::string FormatDuration(int32_t seconds);
std::string FormatByteSize(int32_t bytes);
// The path (in double quotes if it holds a space) followed by one space.
std::string QuoteProgramPath(const std::string& path);

struct TCommandLine {
    std::string workingFolder;
    std::string commandLine;
};
TCommandLine BuildCommandLine(const std::string& program, const std::string& parameters,
                              const std::string& folder);

// --- Files ----------------------------------------------------------------

// Rewrites one section of a text INI file; the section moves to the end.
void WriteIniSection(const std::string& fileName, const std::string& sectionName, const TStringList& lines);
// Writes text as the whole content of the file, which is replaced in one
// step: an existing file keeps its old content until the new one is
// complete on the disk, and no old tail remains.
void WriteTextFile(const std::string& text, const std::string& fileName);

// --- Temporary names and pending operations -------------------------------

// The temporary folder, always with a trailing backslash.
std::string GetTempDir();
// folder + "ov~" + a counter of at least five digits + extension, the first
// such name that no file has. An empty folder means GetTempDir(); a folder
// of fewer than three characters raises EAbort.
std::string MakeTempName(const std::string& folder, const std::string& extension);
std::string MakeTempFileName(const std::string& folder);
// Deletes the file; when that fails and both lists are given, records
// fileName in targets, replaces it by a free temporary name in the same
// folder and records that in sources.
void DeleteOrDefer(std::string& fileName, TStringList* sources, TStringList* targets);

// Drops the deletions of paths (compared without regard to case) from a
// list of pending operations as Windows keeps it: pairs of a source and a
// target, each path with "\??\" before it, an empty target meaning
// deletion. A list of odd length is left alone. Returns the pairs dropped.
int DropPendingDeletions(std::vector<std::string>& operations, const TStringList& paths);

}  // namespace sx
