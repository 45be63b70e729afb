// The Win32 half of the file utilities against Wine's real registry, file
// system and processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "base/Exceptions.h"
#include "base/Stream.h"
#include "base/win32/Handle.h"
#include "base/win32/Registry.h"
#include "install/ovUtilsWin.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

// Helper program beside the test binary; the tests pass it an exit code, or "wait".
std::string HelperPath() { return JoinPath(GetThisDir(), "exit_with.exe"); }

std::string TempPathFromSystem() {
    char buffer[MAX_PATH] = {};
    // GetTempPathA returns the length without the terminating zero, so the string holds exactly
    // the path.
    DWORD length = ::GetTempPathA(sizeof buffer, buffer);
    return std::string(buffer, length);
}

// Create mode starts the file empty, so it ends up holding only the text.
void Touch(const std::string& path, const std::string& text = "x") {
    TFileStream file(path, fs::OpenMode::Create);
    file.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

std::string ReadWholeFile(const std::string& path) {
    TMemoryStream memory;
    memory.LoadFromFile(path);
    return std::string(memory.Bytes().begin(), memory.Bytes().end());
}

constexpr const char* kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";

// The pending renames as Windows keeps them: pairs of source and target.
std::vector<std::string> PendingRenames() {
    // The value is read with plain Win32 calls, independent of the TRegistry class that the code
    // under test uses.
    std::vector<std::string> entries;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) return entries;
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        // Two extra zero bytes keep the last entries terminated even if the stored data lacks its
        // closing zeros.
        std::vector<char> data(size + 2, '\0');
        ::RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &size);
        // Each entry ends with a zero; the list ends with an empty entry.
        // An empty target is an empty string, so pairs are read two at a time.
        size_t pos = 0;
        // Traced: stored "a", zero, zero, zero gives the entries "a", "" and ""; the odd count
        // shows the last empty entry is the list's end, and it is dropped, leaving "a" with an
        // empty target.
        while (pos < size) {
            std::string entry(data.data() + pos);
            entries.push_back(entry);
            pos += entry.size() + 1;
        }
        while (!entries.empty() && entries.size() % 2 == 1 && entries.back().empty()) entries.pop_back();
    }
    ::RegCloseKey(key);
    return entries;
}

// Deletes the whole value, clearing every pending operation, not only the test's.
void ClearPendingRenames() {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueA(key, "PendingFileRenameOperations");
        ::RegCloseKey(key);
    }
}

}  // namespace

TEST(PathMacrosOnWindows, ExpandToTheRealFolders) {
    win::TRegistryEx registry(HKEY_LOCAL_MACHINE);
    // The Windows settings key holds the real ProgramFilesDir and CommonFilesDir the macros must
    // expand to.
    ASSERT_TRUE(registry.OpenKeyReadOnly(kWindowsSettingsKey));
    std::string programFiles = registry.ReadString("ProgramFilesDir");
    ASSERT_FALSE(programFiles.empty());
    EXPECT_EQ(ExpandPathMacros("<ProgramFilesDir>\\App"), programFiles + "\\App");
    EXPECT_EQ(ExpandPathMacros("<CommonFilesDir>"), registry.ReadString("CommonFilesDir"));

    char system[MAX_PATH] = {};
    ::GetSystemDirectoryA(system, sizeof system);
    EXPECT_EQ(ExpandPathMacros("<SystemDir>\\ovdigsgn.dat"), std::string(system) + "\\ovdigsgn.dat");
    char windows[MAX_PATH] = {};
    ::GetWindowsDirectoryA(windows, sizeof windows);
    EXPECT_EQ(ExpandPathMacros("<WindowsDir>"), windows);
    EXPECT_EQ(GetWindowsDir(), windows);

    std::string temp = TempPathFromSystem();
    // The system's temp path ends in a backslash, yet "<TempDir>\x" gives temp plus "x": the macro
    // drops that backslash, while GetTempDir keeps it.
    ASSERT_EQ(temp.back(), '\\');
    EXPECT_EQ(ExpandPathMacros("<TempDir>\\x"), temp + "x");
    EXPECT_EQ(GetTempDir(), temp);

    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, sizeof self);
    // <ThisDir> is the running program's folder, without a trailing backslash.
    std::string selfPath = self;
    EXPECT_EQ(ExpandPathMacros("<ThisDir>\\a"), selfPath.substr(0, selfPath.rfind('\\')) + "\\a");
    // Table order: <WindowsDir> on the first pass, <ThisDir> on the second.
    EXPECT_EQ(ExpandPathMacros("<ThisDir>|<WindowsDir>"), GetThisDir() + "|" + windows);
}

TEST(PathMacrosOnWindows, MissingSettingsKeyGivesTheMessage) {
    try {
        ReadWindowsSettingFrom("Software\\sxsetup-no-such-key", "ProgramFilesDir");
        FAIL() << "no exception";
    } catch (const Exception& error) {
        // The "\n" pairs are a backslash and an n in the message text, not line breaks.
        EXPECT_STREQ(error.what(),
                     "Cannot access system registry infromation in:\\nHKEY_LOCAL_MACHINE\\Software\\sxsetup-no-such-key"
                     "\\n\\nPlease make sure that you have a proper access rights to the system.");
    }
    // A missing value in a key that exists gives an empty string instead of an exception.
    EXPECT_EQ(ReadWindowsSetting("NoSuchValueHere"), "");
}

TEST(RunAndWait, ReturnsTheRealExitCode) {
    struct Case {
        const char* parameters;
        int32_t expected;
    };
    // 259 is the Win32 STILL_ACTIVE code, so a program exiting with it must not be taken as still
    // running; -2 checks that negative codes come back signed.
    for (const Case& c : {Case{"0", 0}, Case{"7", 7}, Case{"259", 259}, Case{"-2", -2}}) {
        EXPECT_EQ(RunAndWait(HelperPath(), c.parameters, SW_HIDE, false, nullptr), c.expected) << c.parameters;
    }
    // With the fourth argument true the exit code is still returned.
    EXPECT_EQ(RunAndWait(HelperPath(), "3", SW_HIDE, true, nullptr), 3);
}

TEST(RunAndWait, ProgramThatCannotStartGivesMinusOne) {
    // A missing program or an empty path gives -1 instead of an exception.
    EXPECT_EQ(RunAndWait("C:\\no\\such\\program.exe", "", SW_HIDE, false, nullptr), -1);
    EXPECT_EQ(RunAndWait("", "", SW_HIDE, false, nullptr), -1);
}

TEST(RunAndWait, CancelCheckTerminatesTheProgram) {
    int checks = 0;
    // The check is polled while the program runs; it returns true on its third call, after which
    // the program is stopped and 0 comes back.
    int32_t code = RunAndWait(HelperPath(), "wait", SW_HIDE, false, [&] { return ++checks >= 3; });
    EXPECT_EQ(code, 0);
    EXPECT_GE(checks, 3);
}

TEST(PendingOperations, RenamesAndDeletionsGoWhereWindowsKeepsThem) {
    // The registry list is the NT form of the restart operations; the WININIT.INI form is tested
    // separately below.
    ASSERT_TRUE(IsWindowsNT());
    // Starts from an empty list so the four entries counted below are the test's own.
    ClearPendingRenames();
    TempDir dir;
    Touch(dir.File("new.tmp"));
    Touch(dir.File("target.dll"));
    Touch(dir.File("gone.tmp"));
    TStringList sources, targets;
    sources.Add(dir.File("new.tmp"));
    targets.Add(dir.File("target.dll"));
    SchedulePendingOperations(sources, &targets);
    TStringList deletions;
    deletions.Add(dir.File("gone.tmp"));
    SchedulePendingOperations(deletions, nullptr);

    std::vector<std::string> entries = PendingRenames();
    // Cleared at once so a failing assertion below does not leave the test's renames for the next
    // restart.
    ClearPendingRenames();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], "\\??\\" + dir.File("new.tmp"));
    // A rename's target carries a leading "!" before the NT prefix; a deletion's target is empty.
    EXPECT_EQ(entries[1], "!\\??\\" + dir.File("target.dll"));
    EXPECT_EQ(entries[2], "\\??\\" + dir.File("gone.tmp"));
    EXPECT_EQ(entries[3], "");
}

TEST(PendingOperations, WininitSectionGetsNewestLinesFirst) {
    TempDir dir;
    std::string ini = dir.File("WININIT.INI");
    // The existing [Rename] line and the other section must both survive the writes.
    Touch(ini, "[Other]\r\nkeep=1\r\n[Rename]\r\nC:\\OLD.DLL=C:\\OLD.TMP\r\n");
    Touch(dir.File("a.tmp"));
    Touch(dir.File("b.tmp"));
    TStringList sources, targets;
    sources.Add(dir.File("a.tmp"));
    targets.Add(dir.File("a.dll"));
    sources.Add(dir.File("b.tmp"));
    targets.Add(dir.File("b.dll"));
    WritePendingOperationsToIni(ini, sources, &targets);
    TStringList deletions;
    deletions.Add(dir.File("a.tmp"));
    WritePendingOperationsToIni(ini, deletions, nullptr);

    std::string a = GetShortPath(dir.File("a.tmp"));
    std::string b = GetShortPath(dir.File("b.tmp"));
    // Lines go to the top of [Rename] as target=source in short-path form, deletions with NUL as
    // target; each call's lines come out reversed and ahead of earlier ones, so the newest is
    // first.
    EXPECT_EQ(ReadWholeFile(ini), "[Other]\r\nkeep=1\r\n[Rename]\r\nNUL=" + a + "\r\n" +
                                      GetShortPath(dir.File("b.dll")) + "=" + b + "\r\n" +
                                      GetShortPath(dir.File("a.dll")) + "=" + a +
                                      "\r\nC:\\OLD.DLL=C:\\OLD.TMP\r\n");

    std::string fresh = dir.File("FRESH.INI");
    WritePendingOperationsToIni(fresh, deletions, nullptr);
    // A new file gets a lowercase [rename] section holding only the new line.
    EXPECT_EQ(ReadWholeFile(fresh), "[rename]\r\nNUL=" + a + "\r\n");
}

TEST(PendingOperations, ShortPathOfAMissingFileIsThePathItself) {
    // A path that cannot be found comes back unchanged, spaces included.
    EXPECT_EQ(GetShortPath("C:\\no such folder\\file name.txt"), "C:\\no such folder\\file name.txt");
    TempDir dir;
    Touch(dir.File("a long file name.text"));
    std::string shortName = GetShortPath(dir.File("a long file name.text"));
    EXPECT_EQ(shortName.find(' '), std::string::npos);
}

TEST(PendingOperations, LockedFileIsDivertedToATemporaryName) {
    TempDir dir;
    std::string target = dir.File("locked.dll");
    Touch(target, "old");
    // No sharing, so the file cannot be deleted while the handle is open.
    win::TScopedHandle lock(::CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock.Valid());
    TStringList sources, targets;
    std::string name = target;
    // For a locked file, name becomes ov~00000.tmp in the same folder; that name goes into sources
    // and the original path into targets.
    DeleteOrDefer(name, &sources, &targets);
    EXPECT_EQ(name, dir.File("ov~00000.tmp"));
    ASSERT_EQ(targets.Count(), 1);
    EXPECT_EQ(targets[0], target);
    ASSERT_EQ(sources.Count(), 1);
    EXPECT_EQ(sources[0], name);

    std::string unchanged = target;
    // Without a targets list the locked file's name is left as it is and nothing is added to
    // sources.
    DeleteOrDefer(unchanged, &sources, nullptr);
    EXPECT_EQ(unchanged, target);
    EXPECT_EQ(sources.Count(), 1);
}

TEST(FileTimes, SetAndReadBackInLocalTime) {
    TempDir dir;
    std::string path = dir.File("stamped.txt");
    Touch(path);
    // 2 January 2020, 03:04:06 local time.
    const TDateTime stamp = 43832.0 + (3 * 3600 + 4 * 60 + 6) / 86400.0;
    // Creation and write times get the stamp; the access time is passed as 0.
    ASSERT_TRUE(SetFileTimes(path, stamp, 0, stamp));
    win::TScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
    FILETIME creation, access, write;
    ASSERT_TRUE(::GetFileTime(file.Get(), &creation, &access, &write));
    for (const FILETIME& time : {creation, write}) {
        // Both times are compared in local time, the zone the stamp was given in.
        FILETIME local;
        SYSTEMTIME parts;
        ::FileTimeToLocalFileTime(&time, &local);
        ::FileTimeToSystemTime(&local, &parts);
        EXPECT_EQ(parts.wYear, 2020);
        EXPECT_EQ(parts.wMonth, 1);
        EXPECT_EQ(parts.wDay, 2);
        EXPECT_EQ(parts.wHour, 3);
        EXPECT_EQ(parts.wMinute, 4);
        EXPECT_EQ(parts.wSecond, 6);
    }
    // A missing file gives false instead of an exception.
    EXPECT_FALSE(SetFileTimes(dir.File("missing.txt"), stamp, 0, 0));
}

TEST(FileTimes, SetFileDateUsesTwoSecondSteps) {
    TempDir dir;
    std::string path = dir.File("dated.txt");
    Touch(path);
    // 2 January 2020, 03:04:07 local time: the file date keeps even seconds.
    SetFileDate(path, 43832.0 + (3 * 3600 + 4 * 60 + 7) / 86400.0);
    win::TScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
    FILETIME write, local;
    SYSTEMTIME parts;
    ASSERT_TRUE(::GetFileTime(file.Get(), nullptr, nullptr, &write));
    ::FileTimeToLocalFileTime(&write, &local);
    ::FileTimeToSystemTime(&local, &parts);
    EXPECT_EQ(parts.wYear, 2020);
    EXPECT_EQ(parts.wHour, 3);
    EXPECT_EQ(parts.wSecond, 6);
    SetFileDate(dir.File("missing.txt"), 43832.0);  // fails silently
}

TEST(IniFiles, FlushWritesCachedProfileData) {
    TempDir dir;
    std::string path = dir.File("flushed.ini");
    auto ini = std::make_unique<win::TIniFile>(path);
    ini->WriteString("S", "k", "v");
    // FlushIniFile takes ownership of the object and must leave the written value in the file on
    // disk.
    FlushIniFile(std::move(ini));
    EXPECT_NE(ReadWholeFile(path).find("k=v"), std::string::npos);
}
