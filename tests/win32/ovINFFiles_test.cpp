// The setup INF processor against Wine's registry, shell folders, shell links
// and a real in-process COM server (tests/win32/helpers/com_server.cpp).
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/Stream.h"
#include "base/win32/ComPtr.h"
#include "base/win32/Registry.h"
#include "install/ovINFFilesWin.h"
#include "install/ovUninstInt.h"
#include "install/ovUtilsWin.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

// Every test writes below this key, and TearDown deletes it under both HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER, so a test's keys never reach the next test.
constexpr const char* kTestKey = "Software\\SX INF Test";
constexpr const char* kTestClass = "SXInfTest.Document";
// The tests set these two environment variables for the COM server they load: the first names the
// file where its registration entry logs "register" or "unregister", the second gives the result
// that entry returns. TearDown clears both.
constexpr const char* kServerLog = "SX_COM_SERVER_LOG";
constexpr const char* kServerResult = "SX_COM_SERVER_RESULT";

// The server is expected next to the test program, which is the same file that the INF lines name
// as <ThisDir>\sxcomsrv.dll.
std::string ServerPath() { return JoinPath(GetThisDir(), "sxcomsrv.dll"); }

// Writes one byte, so the file exists for link targets, attribute changes and deletions.
void Touch(const std::string& path) {
    TFileStream file(path, fs::OpenMode::Create);
    file.WriteBuffer("x", 1);
}

// Returns the file byte for byte, "\r\n" included, so logs and the uninstall INF can be compared
// as exact text.
std::string ReadWholeFile(const std::string& path) {
    TMemoryStream memory;
    memory.LoadFromFile(path);
    return std::string(memory.Bytes().begin(), memory.Bytes().end());
}

// Gives an empty string when the shell cannot resolve the folder. Tests that need the folder
// assert DirectoryExists on the result, which fails for an empty path.
std::string SpecialFolder(int csidl) {
    char buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathA(nullptr, csidl, nullptr, 0, buffer))) return std::string();
    return buffer;
}

// Copies the list in its order into a vector, so EXPECT_EQ compares both contents and order and
// prints both sides when they differ.
std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

// What a saved link says when it is loaded through the shell link interface.
struct TLinkContents {
    std::string target;
    std::string arguments;
    std::string iconFile;
    // Starts at -1, so a test expecting 0 proves the index was read from the link.
    int iconIndex = -1;
    std::string workingDirectory;
    std::string description;
};

// Loads the link through IPersistFile and reads each field back through IShellLinkA. It throws
// Exception when the link object cannot be created or the file cannot be loaded, so a missing or
// broken link fails the test.
TLinkContents ReadLink(const std::string& path) {
    // Declared before the interface pointers, so it is destroyed after them and COM stays set up
    // while they release their interfaces.
    win::TComInit com;
    TLinkContents contents;
    win::TComPtr<IShellLinkA> link;
    win::TComPtr<IPersistFile> file;
    // Widens each char on its own, which carries plain ASCII paths like those used here.
    std::wstring wide(path.begin(), path.end());
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  link.PutVoid())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.PutVoid())) ||
        FAILED(file->Load(wide.c_str(), STGM_READ)))
        throw Exception("cannot load link " + path);
    char buffer[1100] = {};
    // SLGP_RAWPATH asks for the target as stored, without resolving it further, so it can be
    // compared with the path the INF wrote.
    link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
    contents.target = buffer;
    // The shared buffer is cleared before each getter, so a getter that writes nothing yields an
    // empty string instead of the previous field.
    buffer[0] = 0;
    link->GetArguments(buffer, sizeof buffer);
    contents.arguments = buffer;
    buffer[0] = 0;
    link->GetIconLocation(buffer, sizeof buffer, &contents.iconIndex);
    contents.iconFile = buffer;
    buffer[0] = 0;
    link->GetWorkingDirectory(buffer, sizeof buffer);
    contents.workingDirectory = buffer;
    buffer[0] = 0;
    link->GetDescription(buffer, sizeof buffer);
    contents.description = buffer;
    return contents;
}

// Each test writes an INF into a fresh temporary folder and processes it. TearDown undoes what the
// tests can leave behind: registry keys, links, the folders made for links and the server's
// environment variables.
class SetupInfTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            win::TRegistry registry(root);
            registry.DeleteKey(std::string("\\") + kTestKey);
        }
        win::TRegistry classes(HKEY_CLASSES_ROOT);
        classes.DeleteKey(std::string("\\") + kTestClass);
        // Links first, then the folders made for them, deepest first.
        for (int i = record.files.Count() - 1; i >= 0; --i) fs::RemoveFile(record.files[i]);
        // Links that a test expects never to exist; they are removed in case a failing run did
        // create them.
        for (const std::string& link : extraLinks) fs::RemoveFile(link);
        // Folders are recorded parent first (the uninstall test shows the group before its Nested
        // folder), so removing them in reverse empties each child before its parent.
        for (int i = record.folders.Count() - 1; i >= 0; --i) fs::RemoveDir(record.folders[i]);
        ::SetEnvironmentVariableA(kServerLog, nullptr);
        ::SetEnvironmentVariableA(kServerResult, nullptr);
    }

    // Always the same file name, so a second call in one test overwrites the first INF.
    std::string WriteInf(const std::string& text) {
        std::string path = dir.File("setup.inf");
        WriteTextFile(text, path);
        return path;
    }

    // Returns what Process returns; exceptions from Process reach the caller, which the bad number
    // test relies on. With the recorder set, the run adds what it creates to record.
    bool Run(const std::string& text, bool withRecorder = true) {
        TSetupInfFile inf;
        if (withRecorder) inf.SetRecorder(&record);
        return inf.Process(WriteInf(text));
    }

    TempDir dir;
    // Filled by runs that record; TearDown deletes the files and folders it lists.
    TUninstallINF record;
    std::vector<std::string> extraLinks;
};

}  // namespace

TEST_F(SetupInfTest, RegistryValuesOfAllRootsWithTheirTypes) {
    // Keys that the INF deletes: a key with a subkey, and one value of two.
    {
        // The HKEY_CURRENT_USER key is seeded with a key that has a subkey and a key with two
        // values, so the (dk) and (dv) lines below delete something real.
        win::TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(std::string(kTestKey) + "\\Obsolete\\Deeper", true));
        registry.WriteString("x", "y");
        ASSERT_TRUE(registry.OpenKey(std::string("\\") + kTestKey + "\\Old", true));
        registry.WriteString("Keep", "1");
        registry.WriteString("Drop", "2");
    }
    // Plain lines carry no (uk) or (uv) mark, so nothing is recorded. DWORD accepts a lowercase
    // type name and a "$" hex prefix ($2A is 42), and "hex:" with no bytes still makes a binary
    // value. Deleting a key or value that does not exist does not fail the run.
    ASSERT_TRUE(Run(
        "[HKEY_LOCAL_MACHINE]\r\n"
        "Software\\SX INF Test:Count=DWORD:42\r\n"
        "Software\\SX INF Test:Hex=dword:$2A\r\n"
        "Software\\SX INF Test:Negative=DWORD:-1\r\n"
        "Software\\SX INF Test:Blob=HEX:01,02,ff\r\n"
        "[HKEY_CLASSES_ROOT]\r\n"
        "SXInfTest.Document=SX INF Test Document\r\n"
        "SXInfTest.Document\\DefaultIcon=<ProgramFilesDir>\\App\\doc.ico\r\n"
        "[HKEY_CURRENT_USER]\r\n"
        "Software\\SX INF Test=Text\r\n"
        "Software\\SX INF Test:Path=C:\\x\r\n"
        "Software\\SX INF Test:Dir=<ProgramFilesDir>\\App\r\n"
        "Software\\SX INF Test:Empty=hex:\r\n"
        "-(dk)Software\\SX INF Test\\Obsolete=\r\n"
        "-(dk)Software\\SX INF Test\\NotThere=\r\n"
        "-(dv)Software\\SX INF Test\\Old:Drop=\r\n"
        "-(dv)Software\\SX INF Test\\Missing:X=\r\n"));

    win::TRegistry machine(HKEY_LOCAL_MACHINE, KEY_READ);
    ASSERT_TRUE(machine.OpenKey(kTestKey, false));
    EXPECT_EQ(machine.GetDataType("Count"), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(machine.ReadInteger("Count"), 42);
    // $2A and 42 give the same stored number.
    EXPECT_EQ(machine.ReadInteger("Hex"), 42);
    // -1 read back as -1, so the negative text fits the 32-bit value.
    EXPECT_EQ(machine.ReadInteger("Negative"), -1);
    EXPECT_EQ(machine.GetDataType("Blob"), static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(machine.ReadBinaryData("Blob"), (std::vector<uint8_t>{0x01, 0x02, 0xFF}));

    win::TRegistry classes(HKEY_CLASSES_ROOT, KEY_READ);
    ASSERT_TRUE(classes.OpenKey(kTestClass, false));
    EXPECT_EQ(classes.GetDataType(""), static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(classes.ReadString(""), "SX INF Test Document");
    ASSERT_TRUE(classes.OpenKey("DefaultIcon", false));
    // The path macro in the data is expanded before it is written.
    EXPECT_EQ(classes.ReadString(""), ExpandPathMacros("<ProgramFilesDir>\\App\\doc.ico"));

    win::TRegistry user(HKEY_CURRENT_USER, KEY_READ);
    ASSERT_TRUE(user.OpenKey(kTestKey, false));
    EXPECT_EQ(user.ReadString(""), "Text");
    EXPECT_EQ(user.GetDataType("Path"), static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(user.ReadString("Path"), "C:\\x");
    EXPECT_EQ(user.ReadString("Dir"), ExpandPathMacros("<ProgramFilesDir>") + "\\App");
    // Checks the expansion gave a drive path, not just that both sides expanded alike.
    EXPECT_NE(user.ReadString("Dir").find(":\\"), std::string::npos);
    EXPECT_EQ(user.GetDataType("Empty"), static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(user.ReadBinaryData("Empty").empty());
    user.CloseKey();
    // The (dk) line removed Obsolete together with its Deeper subkey.
    EXPECT_FALSE(user.KeyExists(std::string(kTestKey) + "\\Obsolete"));
    EXPECT_FALSE(user.KeyExists(std::string(kTestKey) + "\\NotThere"));
    // Deleting a value below a missing key does not create that key.
    EXPECT_FALSE(user.KeyExists(std::string(kTestKey) + "\\Missing"));
    ASSERT_TRUE(user.OpenKey(std::string(kTestKey) + "\\Old", false));
    EXPECT_TRUE(user.ValueExists("Keep"));
    EXPECT_FALSE(user.ValueExists("Drop"));

    // Nothing was marked for the uninstaller.
    EXPECT_TRUE(record.registryKeys.Empty());
    EXPECT_TRUE(record.registryValues.Empty());
    EXPECT_TRUE(record.files.Empty());
}

// Only the HKEY_CURRENT_USER path up to Exists is made beforehand, so the run must tell keys it
// creates from keys that were there.
TEST_F(SetupInfTest, NewKeysRecordedDeepestFirstAndValuesRecorded) {
    {
        win::TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(std::string(kTestKey) + "\\Exists", true));
    }
    ASSERT_TRUE(Run(
        "[HKEY_LOCAL_MACHINE]\r\n"
        "-(uk)Software\\SX INF Test\\New\\Sub:V=1\r\n"
        "-(uk)Software\\SX INF Test\\New\\Other\\:W=2\r\n"
        "-(uk)Software\\SX INF Test\\New\\Sub:V2=3\r\n"
        "[HKEY_CLASSES_ROOT]\r\n"
        "-(uk)SXInfTest.Document\\shell\\open=Open\r\n"
        "[HKEY_CURRENT_USER]\r\n"
        "-(uk)Software\\SX INF Test\\Exists\\Child:N=DWORD:5\r\n"
        "-(uv)Software\\SX INF Test\\Exists:Version=DWORD:$2A\r\n"
        "-(uv)Software\\SX INF Test\\Exists=default\r\n"));

    EXPECT_EQ(Lines(record.registryKeys),
              (std::vector<std::string>{
                  "HKEY_LOCAL_MACHINE\\Software\\SX INF Test\\New\\Sub",
                  "HKEY_LOCAL_MACHINE\\Software\\SX INF Test\\New",
                  "HKEY_LOCAL_MACHINE\\Software\\SX INF Test",
                  "HKEY_LOCAL_MACHINE\\Software\\SX INF Test\\New\\Other",
                  "HKEY_CLASSES_ROOT\\SXInfTest.Document\\shell\\open",
                  "HKEY_CLASSES_ROOT\\SXInfTest.Document\\shell",
                  "HKEY_CLASSES_ROOT\\SXInfTest.Document",
                  "HKEY_CURRENT_USER\\Software\\SX INF Test\\Exists\\Child",
              }));
    // A (uv) line records "key=value name"; the default value gives an empty name after "=".
    EXPECT_EQ(Lines(record.registryValues),
              (std::vector<std::string>{
                  "HKEY_CURRENT_USER\\Software\\SX INF Test\\Exists=Version",
                  "HKEY_CURRENT_USER\\Software\\SX INF Test\\Exists=",
              }));

    // The recorded lines were written as usual.
    win::TRegistry machine(HKEY_LOCAL_MACHINE, KEY_READ);
    ASSERT_TRUE(machine.OpenKey(std::string(kTestKey) + "\\New\\Sub", false));
    EXPECT_EQ(machine.ReadString("V"), "1");
    EXPECT_EQ(machine.ReadString("V2"), "3");
    win::TRegistry user(HKEY_CURRENT_USER, KEY_READ);
    ASSERT_TRUE(user.OpenKey(std::string(kTestKey) + "\\Exists", false));
    EXPECT_EQ(user.ReadInteger("Version"), 42);
    EXPECT_EQ(user.ReadString(""), "default");

    // Without a recorder the same INF records nothing and still writes.
    TSetupInfFile plain;
    // The same mark without a recorder still writes. The check path begins with "\", the form used
    // elsewhere here to name a key from the root.
    ASSERT_TRUE(plain.Process(WriteInf("[HKEY_CURRENT_USER]\r\n-(uk)Software\\SX INF Test\\Plain:A=b\r\n")));
    EXPECT_TRUE(user.KeyExists(std::string("\\") + kTestKey + "\\Plain"));
}

// Each section maps to one special folder. A name without ".lnk" gets it appended, and
// "Group\Tool" creates the group folder under Programs. The entry syntax is
// target;icon<<arguments>>, and <<arguments>> may also come before the target.
TEST_F(SetupInfTest, LinksInTheFourFoldersReadBackAndRecorded) {
    const std::string desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    const std::string startMenu = SpecialFolder(CSIDL_STARTMENU);
    const std::string programs = SpecialFolder(CSIDL_PROGRAMS);
    const std::string sendTo = SpecialFolder(CSIDL_SENDTO);
    for (const std::string& folder : {desktop, startMenu, programs, sendTo}) ASSERT_TRUE(DirectoryExists(folder));
    const std::string group = JoinPath(programs, "SX INF Test Group");
    // The group must not exist yet; otherwise the run would not record it as made and TearDown
    // would not remove it.
    ASSERT_FALSE(DirectoryExists(group));

    const std::string tool = dir.File("tool.exe");
    const std::string icon = dir.File("tool.ico");
    Touch(tool);
    Touch(icon);
    ASSERT_TRUE(Run(
        "[ShellLinks.Desktop]\r\n"
        "SX INF Test Desktop=" + tool + ";" + icon + "<<-q --from \"desk top\">>\r\n"
        "[ShellLinks.StartMenu]\r\n"
        "SX INF Test Start.lnk=" + tool + "\r\n"
        "[ShellLinks.Programs]\r\n"
        "SX INF Test Group\\Tool=<ProgramFilesDir>\\App\\tool.exe;<ProgramFilesDir>\\App\\tool.ico<<-q>>\r\n"
        "[ShellLinks.SendTo]\r\n"
        "SX INF Test SendTo=<<%1>>" + tool + "\r\n"));

    const std::vector<std::string> links = {
        JoinPath(desktop, "SX INF Test Desktop.lnk"),
        JoinPath(startMenu, "SX INF Test Start.lnk"),
        JoinPath(group, "Tool.lnk"),
        JoinPath(sendTo, "SX INF Test SendTo.lnk"),
    };
    // Links are recorded in the order the sections created them.
    EXPECT_EQ(Lines(record.files), links);
    // Only folders the run made are recorded; the four special folders already existed.
    EXPECT_EQ(Lines(record.folders), std::vector<std::string>{group});
    for (const std::string& link : links) EXPECT_TRUE(fs::FileExists(link)) << link;

    TLinkContents onDesktop = ReadLink(links[0]);
    EXPECT_TRUE(SameText(onDesktop.target, tool)) << onDesktop.target;
    EXPECT_EQ(onDesktop.arguments, "-q --from \"desk top\"");
    EXPECT_TRUE(SameText(onDesktop.iconFile, icon)) << onDesktop.iconFile;
    // An icon given by file alone gets index 0.
    EXPECT_EQ(onDesktop.iconIndex, 0);
    // No working directory or description was given, and none is set.
    EXPECT_EQ(onDesktop.workingDirectory, "");
    EXPECT_EQ(onDesktop.description, "");

    TLinkContents inStartMenu = ReadLink(links[1]);
    EXPECT_TRUE(SameText(inStartMenu.target, tool));
    EXPECT_EQ(inStartMenu.arguments, "");
    EXPECT_EQ(inStartMenu.iconFile, "");

    TLinkContents inPrograms = ReadLink(links[2]);
    EXPECT_TRUE(SameText(inPrograms.target, ExpandPathMacros("<ProgramFilesDir>\\App\\tool.exe")))
        << inPrograms.target;
    EXPECT_EQ(inPrograms.arguments, "-q");
    EXPECT_TRUE(SameText(inPrograms.iconFile, ExpandPathMacros("<ProgramFilesDir>\\App\\tool.ico")));
    EXPECT_EQ(inPrograms.iconIndex, 0);

    TLinkContents inSendTo = ReadLink(links[3]);
    EXPECT_TRUE(SameText(inSendTo.target, tool));
    EXPECT_EQ(inSendTo.arguments, "%1");
}

// Writes the uninstall INF from one recorded run and compares its text up to the [UninstallKey]
// header; what follows it is not checked.
TEST_F(SetupInfTest, UninstallInfListsExactlyWhatWasCreated) {
    const std::string programs = SpecialFolder(CSIDL_PROGRAMS);
    const std::string group = JoinPath(programs, "SX INF Test Group");
    const std::string nested = JoinPath(group, "Nested");
    ASSERT_FALSE(DirectoryExists(group));
    const std::string tool = dir.File("tool.exe");
    Touch(tool);
    ASSERT_TRUE(Run(
        "[HKEY_LOCAL_MACHINE]\r\n"
        "-(uk)Software\\SX INF Test\\App:Dir=<ProgramFilesDir>\\App\r\n"
        "Software\\SX INF Test\\Unrecorded:X=1\r\n"
        "[HKEY_CURRENT_USER]\r\n"
        "-(uv)Software\\SX INF Test:Version=DWORD:3\r\n"
        "[ShellLinks.Programs]\r\n"
        "SX INF Test Group\\Nested\\Tool=" + tool + "\r\n"
        "SX INF Test Group\\Help=" + tool + "<</help>>\r\n"));

    std::string inf = dir.File("uninst.inf");
    record.WriteUninstallInf(inf);
    // Files and folders appear in creation order. Keys end in "=*" (remove the whole key), values
    // name the value to remove. The Unrecorded line wrote below the same key but adds no line.
    const std::string expected =
        "[Files]\r\n" + JoinPath(nested, "Tool.lnk") + "\r\n" + JoinPath(group, "Help.lnk") + "\r\n" +
        "[Folders]\r\n" + group + "\r\n" + nested + "\r\n" +
        "[General]\r\nProgramName=\r\nAfterUninstall=\r\nAfterUninstallParamString=\r\n"
        "[Registry]\r\n"
        "HKEY_LOCAL_MACHINE\\Software\\SX INF Test\\App=*\r\n"
        "HKEY_LOCAL_MACHINE\\Software\\SX INF Test=*\r\n"
        "HKEY_CURRENT_USER\\Software\\SX INF Test=Version\r\n"
        "[UninstallKey]\r\n";
    std::string text = ReadWholeFile(inf);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
}

TEST_F(SetupInfTest, ComServerRegisteredAndUnregistered) {
    std::string log = dir.File("server.log");
    ::SetEnvironmentVariableA(kServerLog, log.c_str());
    // A second copy, so that one INF can name the server twice.
    std::string copy = dir.File("server copy.dll");
    ASSERT_TRUE(::CopyFileA(ServerPath().c_str(), copy.c_str(), FALSE));
    // A line without "=" registers; "=0" unregisters the copy. The log shows the calls in INF
    // order.
    ASSERT_TRUE(Run(
        "[Register ActiveX]\r\n"
        "<ThisDir>\\sxcomsrv.dll\r\n" + copy + "=0\r\n"));
    // One line per call the server's entry logged: register for the first line, unregister for the
    // second.
    EXPECT_EQ(ReadWholeFile(log), "register\r\nunregister\r\n");

    // The entry's value as an INI boolean: empty or non-zero registers.
    fs::RemoveFile(log);
    ASSERT_TRUE(Run("[Register ActiveX]\r\n" + copy + "=\r\n<ThisDir>\\sxcomsrv.dll=yes\r\n"));
    EXPECT_EQ(ReadWholeFile(log), "register\r\nregister\r\n");

    fs::RemoveFile(log);
    // Called directly, false asks the server to unregister.
    EXPECT_TRUE(RegisterServer(ServerPath(), false));
    EXPECT_EQ(ReadWholeFile(log), "unregister\r\n");
}

TEST_F(SetupInfTest, FailingServerStopsTheRun) {
    std::string log = dir.File("server.log");
    ::SetEnvironmentVariableA(kServerLog, log.c_str());
    std::string later = dir.File("later.txt");
    Touch(later);
    const std::string tail = "[Delete Files]\r\n" + later + "\r\n";

    // An entry that returns anything but S_OK.
    ::SetEnvironmentVariableA(kServerResult, "0x80004005");
    // The first "register" in the log comes from this direct call, the second from the run below.
    EXPECT_FALSE(RegisterServer(ServerPath(), true));
    // The failing registration ends the run, so [Delete Files] is never reached and the later file
    // remains.
    EXPECT_FALSE(Run("[Register ActiveX]\r\n" + ServerPath() + "\r\n" + tail));
    EXPECT_EQ(ReadWholeFile(log), "register\r\nregister\r\n");
    EXPECT_TRUE(fs::FileExists(later));
    ::SetEnvironmentVariableA(kServerResult, "1");  // S_FALSE is not success either
    EXPECT_FALSE(RegisterServer(ServerPath(), false));
    ::SetEnvironmentVariableA(kServerResult, nullptr);

    // A library that cannot be loaded, and one without the entry.
    EXPECT_FALSE(RegisterServer(dir.File("missing.dll"), true));
    EXPECT_FALSE(Run("[Register ActiveX]\r\n" + dir.File("missing.dll") + "\r\n" + tail));
    // The library loads but has no registration entry, which also counts as failure, for
    // unregistering ("=0") as well.
    EXPECT_FALSE(RegisterServer("<SystemDir>\\kernel32.dll", true));
    EXPECT_FALSE(Run("[Register ActiveX]\r\n<SystemDir>\\kernel32.dll=0\r\n" + tail));
    EXPECT_TRUE(fs::FileExists(later));
}

TEST_F(SetupInfTest, AttributesAddedAndFilesDeleted) {
    const std::string hidden = dir.File("hidden.txt");
    const std::string system = dir.File("system.txt");
    const std::string plain = dir.File("plain.txt");
    const std::string doomed = dir.File("doomed.txt");
    const std::string doomedToo = dir.File("doomed too.txt");
    for (const std::string& file : {hidden, system, plain, doomed, doomedToo}) Touch(file);
    ASSERT_TRUE(fs::SetAttributes(system, fs::kAttrReadOnly));
    // Only these four flags are compared, so other attribute bits set by the file system do not
    // matter.
    const uint32_t kept = fs::kAttrReadOnly | fs::kAttrHidden | fs::kAttrSystem | fs::kAttrArchive;
    const uint32_t before = fs::GetAttributes(hidden) & kept;  // Wine marks new files for archiving
    ASSERT_EQ(before & ~fs::kAttrArchive, 0u);
    // Letters are case-insensitive, an empty value adds nothing, and a missing file in either
    // section does not fail the run. A trailing "=" on a delete line still deletes.
    ASSERT_TRUE(Run(
        "[File Attributes]\r\n" + hidden + "=RH\r\n" + system + "=xsA\r\n" + plain + "=\r\n" +
        dir.File("missing.txt") + "=r\r\n"
        "[Delete Files]\r\n" + doomed + "\r\n" + dir.File("missing.txt") + "\r\n" + doomedToo + "=\r\n"));

    EXPECT_EQ(fs::GetAttributes(hidden) & kept, before | fs::kAttrReadOnly | fs::kAttrHidden);
    // Attributes are only ever added: the read-only flag stays.
    EXPECT_EQ(fs::GetAttributes(system) & kept, fs::kAttrReadOnly | fs::kAttrSystem | fs::kAttrArchive);
    EXPECT_EQ(fs::GetAttributes(plain) & kept, before);
    EXPECT_FALSE(fs::FileExists(dir.File("missing.txt")));
    EXPECT_FALSE(fs::FileExists(doomed));
    EXPECT_FALSE(fs::FileExists(doomedToo));
    // Cleared so the temporary folder can delete the files; a read-only file resists deletion.
    for (const std::string& file : {hidden, system}) fs::SetAttributes(file, fs::kAttrNormal);
}

TEST_F(SetupInfTest, MalformedLineLeavesLaterSectionsUnprocessed) {
    const std::string later = dir.File("later.txt");
    const std::string log = dir.File("server.log");
    ::SetEnvironmentVariableA(kServerLog, log.c_str());
    Touch(later);
    // One entry for every section type. Each check below shows that the failure skipped all of
    // them.
    const std::string after =
        "[HKEY_CURRENT_USER]\r\nSoftware\\SX INF Test:After=1\r\n"
        "[ShellLinks.Desktop]\r\nSX INF Test Never=" + later + "\r\n"
        "[Register ActiveX]\r\n" + ServerPath() + "\r\n"
        "[File Attributes]\r\n" + later + "=h\r\n"
        "[Delete Files]\r\n" + later + "\r\n";
    // Listed so TearDown removes the link should the run wrongly create it.
    extraLinks.push_back(JoinPath(SpecialFolder(CSIDL_DESKTOPDIRECTORY), "SX INF Test Never.lnk"));

    // The value's colon splits the line, and no "=" follows it.
    EXPECT_FALSE(Run(
        "[HKEY_LOCAL_MACHINE]\r\n"
        "Software\\SX INF Test:Before=1\r\n"
        "Software\\SX INF Test=C:\\x\r\n"
        "Software\\SX INF Test:Skipped=1\r\n" + after));
    win::TRegistry machine(HKEY_LOCAL_MACHINE, KEY_READ);
    ASSERT_TRUE(machine.OpenKey(kTestKey, false));
    EXPECT_TRUE(machine.ValueExists("Before"));  // actions before the failure stay done
    EXPECT_FALSE(machine.ValueExists("Skipped"));
    win::TRegistry user(HKEY_CURRENT_USER, KEY_READ);
    // The later HKEY_CURRENT_USER section never ran, so the key is absent.
    EXPECT_FALSE(user.KeyExists(kTestKey));
    EXPECT_FALSE(fs::FileExists(extraLinks[0]));
    // No log file means the server's entry was never called.
    EXPECT_FALSE(fs::FileExists(log));
    EXPECT_EQ(fs::GetAttributes(later) & fs::kAttrHidden, 0u);
    EXPECT_TRUE(fs::FileExists(later));

    // A line without "=" in a class section, and a too long binary value.
    std::string items;
    // One item more than kMaxBinaryValueSize, with a trailing comma after the last.
    for (size_t i = 0; i <= kMaxBinaryValueSize; ++i) items += "00,";
    for (const std::string& bad : {std::string("[HKEY_CLASSES_ROOT]\r\nSXInfTest.Document\r\n"),
                                   "[HKEY_CLASSES_ROOT]\r\nSXInfTest.Document:B=HEX:" + items + "\r\n"}) {
        EXPECT_FALSE(Run(bad + after));
        EXPECT_FALSE(user.KeyExists(kTestKey));
        // Neither bad line writes the class key, so the failure comes before that line's write.
        EXPECT_FALSE(win::TRegistry(HKEY_CLASSES_ROOT, KEY_READ).KeyExists(kTestClass));
    }

    // A link with "<<" but no ">>" stops the link sections there.
    EXPECT_FALSE(Run(
        "[ShellLinks.Desktop]\r\nSX INF Test Never=" + later + "<<-q\r\n"
        "[ShellLinks.SendTo]\r\nSX INF Test Never=" + later + "\r\n"
        "[Register ActiveX]\r\n" + ServerPath() + "\r\n"
        "[Delete Files]\r\n" + later + "\r\n"));
    // The bad Desktop link stops the SendTo section too, as well as the later server and delete
    // sections.
    EXPECT_FALSE(fs::FileExists(extraLinks[0]));
    EXPECT_FALSE(fs::FileExists(JoinPath(SpecialFolder(CSIDL_SENDTO), "SX INF Test Never.lnk")));
    EXPECT_FALSE(fs::FileExists(log));
    EXPECT_TRUE(fs::FileExists(later));
    // A failed run records no link.
    EXPECT_TRUE(record.files.Empty());
}

TEST_F(SetupInfTest, BadNumbersRaiseToTheCaller) {
    // Non-digits after DWORD, a non-hex byte, and a hex number with more digits than 32 bits hold.
    for (const char* line : {"Software\\SX INF Test:N=DWORD:forty", "Software\\SX INF Test:B=HEX:01,zz",
                             "Software\\SX INF Test:N=DWORD:$123456789"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(Run(std::string("[HKEY_CURRENT_USER]\r\n") + line + "\r\n"), Exception);
    }
}

TEST_F(SetupInfTest, ShellLinkFailuresCreateAndRecordNothing) {
    TShellLinkProperties properties;
    properties.target = dir.File("tool.exe");
    // A failing call must leave the output path as it was; each failure case below checks it.
    std::string linkPath = "unchanged";
    TStringList created;

    // A special folder that the shell does not know.
    EXPECT_FALSE(CreateShellLink("x.lnk", "", 0x7F, properties, linkPath, &created));
    EXPECT_EQ(linkPath, "unchanged");

    // A link whose folder cannot be made (a file stands in its way): the save fails.
    Touch(dir.File("blocker"));
    EXPECT_FALSE(CreateShellLink("blocker\\x.lnk", dir.Path(), 0, properties, linkPath, &created));
    EXPECT_EQ(linkPath, "unchanged");
    EXPECT_FALSE(fs::FileExists(dir.File("blocker\\x.lnk")));

    // A path longer than a link file's name may be.
    std::string longName(300, 'n');
    EXPECT_FALSE(CreateShellLink(longName + ".lnk", dir.Path(), 0, properties, linkPath, &created));
    EXPECT_EQ(linkPath, "unchanged");
    // No failed attempt listed any folder as created.
    EXPECT_TRUE(created.Empty());

    // An explicit folder: subfolders made on the way are listed in order.
    ASSERT_TRUE(CreateShellLink("a\\b\\Tool.lnk", dir.Path(), 0, properties, linkPath, &created));
    EXPECT_EQ(linkPath, dir.File("a\\b\\Tool.lnk"));
    EXPECT_EQ(Lines(created), (std::vector<std::string>{dir.File("a"), dir.File("a\\b")}));
    EXPECT_TRUE(SameText(ReadLink(linkPath).target, properties.target));

    // Through the INF: the failing link is not recorded and ends the run.
    TSetupInfFile inf;
    inf.SetRecorder(&record);
    // The same folder the shell does not know, now through the INF object: false, and the recorder
    // gets no file.
    EXPECT_FALSE(inf.CreateLink(0x7F, "x", properties.target));
    EXPECT_TRUE(record.files.Empty());
}
