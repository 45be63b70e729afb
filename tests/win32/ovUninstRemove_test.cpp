// The removal of a product under Wine: files, folders, registry, the
// product's entry, the AfterUninstall program and the INF, with the guard
// rails of the machine; the shared-use count of the uninstaller; the
// uninstaller that a setup program puts in place.
#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <algorithm>

#include "base/FileSystem.h"
#include "base/Stream.h"
#include "base/win32/Registry.h"
#include "install/ovFileVersionWin.h"
#include "install/ovUninstInt.h"
#include "install/ovUninstRemove.h"
#include "install/ovUtilsWin.h"
#include "pe/PeResources.h"
#include "setup/sxUninstallStage.h"
#include "tests/support/Files.h"
#include "tests/support/MiniPe.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

// The product each removal test registers and removes; TearDown deletes its entry and icon value.
constexpr const char* kProduct = "SX Removal Test";
// A second product: an entry the guard must refuse to delete, and a second user of the shared
// uninstaller.
constexpr const char* kOtherProduct = "SX Removal Other";
// A key under HKEY_CURRENT_USER that the tests fill and the INFs list for removal; TearDown
// deletes whatever is left of it.
constexpr const char* kTestKey = "Software\\SX Removal Test";
// Holds PendingFileRenameOperations, the list of renames and deletions carried out at the next
// restart.
constexpr const char* kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";

// Returns the raw list, or an empty one when the key cannot be opened for reading.
std::vector<std::string> PendingOperations() {
    win::TRegistry registry(HKEY_LOCAL_MACHINE, KEY_READ);
    if (!registry.OpenKey(kSessionManager, false)) return {};
    return registry.ReadMultiString("PendingFileRenameOperations");
}

// True when path waits for its deletion at the next restart.
bool DeletionPending(const std::string& path) {
    const std::vector<std::string> operations = PendingOperations();
    for (size_t i = 0; i + 1 < operations.size(); i += 2)
        if (SameText(operations[i], "\\??\\" + path) && operations[i + 1].empty()) return true;
    return false;
}

bool KeyExists(HKEY root, const std::string& key) {
    win::TRegistry registry(root, KEY_READ);
    return registry.KeyExists(key);
}

// The key is only opened for reading and never created, so a missing key gives false.
bool ValueExists(HKEY root, const std::string& key, const std::string& name) {
    win::TRegistry registry(root, KEY_READ);
    return registry.OpenKey(key, false) && registry.ValueExists(name);
}

// Path of a product's Uninstall entry below HKEY_LOCAL_MACHINE, without the root's name.
std::string ProductKey(const std::string& product) { return std::string(kUninstallRoot) + product; }

// Fixture: a temporary folder per test, and after each test the registry keys, the shared-use
// count and the restart deletions the tests may have made are undone.
class RemovalTest : public ::testing::Test {
protected:
    void TearDown() override {
        win::TRegistry registry(HKEY_CURRENT_USER);
        registry.DeleteKey(kTestKey);
        win::TRegistry machine(HKEY_LOCAL_MACHINE);
        machine.DeleteKey(ProductKey(kProduct));
        machine.DeleteKey(ProductKey(kOtherProduct));
        if (machine.OpenKey(kUninstallIconsKey, false)) machine.DeleteValue(kProduct);
        // Closing the icons key makes the next OpenKey start again from the root; otherwise the
        // relative kSharedDllsKey path would be looked up below the icons key.
        machine.CloseKey();
        if (machine.OpenKey(kSharedDllsKey, false)) machine.DeleteValue(Uninstaller());
        TStringList ours;
        // These are the paths the tests can schedule for deletion at restart; cancelling them
        // keeps the system's list from growing with each run.
        for (const std::string& path : {Uninstaller(), ExtractFileDir(Uninstaller()), dir.File("app\\busy.txt"),
                                        dir.File("app")})
            ours.Add(path);
        CancelPendingDeletions(ours);
    }

    // The shared uninstaller's path; the guard refuses to remove it, and its folder is scheduled
    // for deletion after it when its last user releases it.
    std::string Uninstaller() const { return dir.File("shared\\ovUninst.exe"); }

    // Registers the product as a setup does, with its record in INF form.
    std::string Register(const std::string& infBody) {
        // RegisterUninstall creates the machine entry pointing at the INF; the INF is then
        // overwritten with the given sections plus [General] and an [UninstallKey] line naming
        // that entry, so the removal deletes the entry too.
        TUninstallINF record;
        record.programName = kProduct;
        record.iconEntry = "C:\\x.ico";
        // The INF goes into the app folder, which the test must have created first.
        const std::string inf = dir.File("app\\" + std::string(kProduct) + ".del");
        record.RegisterUninstall(inf);
        WriteWholeFile(inf, infBody + "[General]\r\nProgramName=" + kProduct +
                                "\r\n[UninstallKey]\r\nHKEY_LOCAL_MACHINE\\" + ProductKey(kProduct) + "=*\r\n");
        return inf;
    }

    // Runs the removal; the progress it reports only grows, up to its total.
    std::vector<TRemovalIssue> Remove(const std::string& inf) {
        // The guard is built around the uninstaller's path, which the guard-rail test shows it
        // will not let go.
        TProductRemoval removal(ParseUninstallInf(ReadWholeFile(inf)), inf, MachineRemovalGuard(Uninstaller()),
                                Uninstaller());
        int last = 0;
        // The callback checks that progress never goes down nor passes the total; the last value
        // reported must equal Total().
        removal.Run([&](int done, int total) {
            EXPECT_LE(done, total);
            EXPECT_GE(done, last);
            last = done;
        });
        EXPECT_EQ(last, removal.Total());
        return removal.Issues();
    }

    TempDir dir;
};

// Case-insensitive lookup of the first issue about an item, or null when none names it.
const TRemovalIssue* Find(const std::vector<TRemovalIssue>& issues, const std::string& item) {
    for (const TRemovalIssue& issue : issues)
        if (SameText(issue.item, item)) return &issue;
    return nullptr;
}

}  // namespace

TEST_F(RemovalTest, RemovesEverythingRecordedAndKeepsWhatTheSetupDidNotInstall) {
    // keep also gets a file of the user's that the INF does not list, so keep, and app above it,
    // cannot be emptied.
    for (const char* folder : {"app", "app\\docs", "app\\docs\\deep", "app\\keep"}) fs::CreateDir(dir.File(folder));
    for (const char* file : {"app\\a.exe", "app\\docs\\b.txt", "app\\docs\\deep\\c.txt", "app\\keep\\d.txt"})
        WriteWholeFile(dir.File(file), "installed");
    WriteWholeFile(dir.File("app\\keep\\mine.txt"), "the user's own");
    // The read-only, hidden and system attributes must not stop the deletion.
    fs::SetAttributes(dir.File("app\\a.exe"), fs::kAttrReadOnly | fs::kAttrHidden | fs::kAttrSystem);
    {
        win::TRegistry registry(HKEY_CURRENT_USER);
        // A value two levels down shows that removing Settings=* takes its whole subtree.
        ASSERT_TRUE(registry.OpenKey(std::string(kTestKey) + "\\Settings\\Deeper", true));
        registry.WriteString("Colour", "blue");
        // The leading backslash goes back from Settings\Deeper to the test key itself.
        ASSERT_TRUE(registry.OpenKey(std::string("\\") + kTestKey, false));
        registry.WriteString("Version", "1");
        // The default value has the empty name; the INF line for the test key with nothing after
        // the equals sign removes it.
        registry.WriteString("", "default");
        // UsersOwn is not in the INF, so it and the key holding it must survive.
        registry.WriteString("UsersOwn", "stays");
    }
    const std::string ran = dir.File("after.txt");
    // The INF also lists a file that never existed and a key that does not exist; neither may add
    // an issue. docs is listed before its subfolder deep and both still go.
    const std::string inf = Register(
        "[Files]\r\n" + dir.File("app\\a.exe") + "\r\n" + dir.File("app\\docs\\b.txt") + "\r\n" +
        dir.File("app\\docs\\deep\\c.txt") + "\r\n" + dir.File("app\\keep\\d.txt") + "\r\n" +
        dir.File("app\\gone-already.txt") + "\r\n[Folders]\r\n" + dir.File("app") + "\r\n" + dir.File("app\\docs") +
        "\r\n" + dir.File("app\\docs\\deep") + "\r\n" + dir.File("app\\keep") + "\r\n[Registry]\r\n" +
        "HKEY_CURRENT_USER\\" + kTestKey + "\\Settings=*\r\nHKEY_CURRENT_USER\\" + kTestKey + "=Version\r\n" +
        "HKEY_CURRENT_USER\\" + kTestKey + "=\r\nHKEY_CURRENT_USER\\Software\\SX No Such Key=*\r\n");
    // AfterUninstall runs after the files are gone and is waited for.
    std::string text = ReadWholeFile(inf);
    // cmd writes "present" or "gone" to after.txt depending on whether a.exe still exists at the
    // time it runs.
    text = ReplaceAll(text, "[General]\r\n",
                      "[General]\r\nAfterUninstall=cmd.exe\r\nAfterUninstallParamString=/c if exist \"" +
                          dir.File("app\\a.exe") + "\" (echo present> \"" + ran + "\") else (echo gone> \"" + ran +
                          "\")\r\n");
    WriteWholeFile(inf, text);

    const std::vector<TRemovalIssue> issues = Remove(inf);

    for (const char* file : {"app\\a.exe", "app\\docs\\b.txt", "app\\docs\\deep\\c.txt", "app\\keep\\d.txt"})
        EXPECT_FALSE(fs::FileExists(dir.File(file))) << file;
    EXPECT_FALSE(fs::IsDirectory(dir.File("app\\docs")));
    EXPECT_EQ(ReadWholeFile(dir.File("app\\keep\\mine.txt")), "the user's own");
    // The INF that drove the removal is deleted as well.
    EXPECT_FALSE(fs::FileExists(inf));
    // Only the first four characters are compared, since echo ends its output with a line break.
    EXPECT_EQ(ReadWholeFile(ran).substr(0, 4), "gone");
    // The folder with the user's file and the one that holds it are kept,
    // and the user is told why; nothing else is reported.
    ASSERT_EQ(issues.size(), 2u);
    for (const char* kept : {"app\\keep", "app"}) {
        const TRemovalIssue* issue = Find(issues, dir.File(kept));
        ASSERT_NE(issue, nullptr) << kept;
        EXPECT_EQ(issue->outcome, TRemovalOutcome::Kept);
    }

    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(kTestKey) + "\\Settings"));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kTestKey, "Version"));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kTestKey, ""));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, kTestKey, "UsersOwn"));
    // The product's own Uninstall entry and icon value go with the rest.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProductKey(kProduct)));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kUninstallIconsKey, kProduct));
}

TEST_F(RemovalTest, AFileInUseIsDeletedAtTheRestartWithItsFolder) {
    fs::CreateDir(dir.File("app"));
    WriteWholeFile(dir.File("app\\busy.txt"), "in use");
    WriteWholeFile(dir.File("app\\free.txt"), "not in use");
    const std::string inf = Register("[Files]\r\n" + dir.File("app\\busy.txt") + "\r\n" + dir.File("app\\free.txt") +
                                     "\r\n[Folders]\r\n" + dir.File("app") + "\r\n");
    // Opened with no sharing, the file cannot be deleted until the handle closes, which happens
    // only after Remove returns.
    HANDLE busy = ::CreateFileA(dir.File("app\\busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    const std::vector<TRemovalIssue> issues = Remove(inf);
    ::CloseHandle(busy);

    EXPECT_FALSE(fs::FileExists(dir.File("app\\free.txt")));
    // The busy file comes first, then its folder, which cannot be emptied while the file is there;
    // both are left to the restart.
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].outcome, TRemovalOutcome::AtRestart);
    EXPECT_TRUE(SameText(issues[0].item, dir.File("app\\busy.txt")));
    EXPECT_EQ(issues[1].outcome, TRemovalOutcome::AtRestart);
    EXPECT_TRUE(SameText(issues[1].item, dir.File("app")));
    EXPECT_TRUE(DeletionPending(dir.File("app\\busy.txt")));
    EXPECT_TRUE(DeletionPending(dir.File("app")));
    // Taken back, the deletions are gone from the list again.
    TStringList ours;
    ours.Add(dir.File("app\\busy.txt"));
    ours.Add(dir.File("app"));
    // CancelPendingDeletions returns how many of the given paths it took off the list.
    EXPECT_EQ(CancelPendingDeletions(ours), 2);
    EXPECT_FALSE(DeletionPending(dir.File("app\\busy.txt")));
}

TEST_F(RemovalTest, GuardRailsRefuseWhatIsNotTheProductsAndTheRestGoesOn) {
    fs::CreateDir(dir.File("app"));
    WriteWholeFile(dir.File("app\\a.txt"), "installed");
    // A folder that exists but will be named through "..", so its refusal is about the path's
    // form, not its absence.
    fs::CreateDir(dir.File("empty"));
    {
        // An entry of another product, which this INF claims as its own.
        win::TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(ProductKey(kOtherProduct), true));
        registry.WriteString("DisplayName", kOtherProduct);
    }
    const std::string windows = GetWindowsDir();
    // Each refused item here is one the guard must stop: the drive root as file and folder, the
    // uninstaller, a relative path, the Windows and system folders, a ".." path, whole registry
    // trees and the Uninstall key itself. The body ends with an [UninstallKey] section for the
    // other product, and Register appends one for this product after it.
    const std::string inf = Register(
        "[Files]\r\nC:\\\r\n" + Uninstaller() + "\r\nrelative.txt\r\n" + dir.File("app\\a.txt") + "\r\n[Folders]\r\n" +
        "C:\\\r\n" + windows + "\r\n" + GetSystemDir() + "\r\n" + dir.File("app\\..\\empty") + "\r\n" +
        dir.File("app") + "\r\n[Registry]\r\nHKEY_LOCAL_MACHINE\\Software=*\r\nHKEY_USERS\\.DEFAULT\\x=*\r\n" +
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall=*\r\n" +
        "[UninstallKey]\r\nHKEY_LOCAL_MACHINE\\" + ProductKey(kOtherProduct) + "=*\r\n");
    const std::vector<TRemovalIssue> issues = Remove(inf);

    EXPECT_FALSE(fs::FileExists(dir.File("app\\a.txt")));
    EXPECT_FALSE(fs::IsDirectory(dir.File("app")));
    EXPECT_TRUE(fs::IsDirectory(dir.File("empty")));  // named through ".."
    EXPECT_TRUE(fs::IsDirectory(windows));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ProductKey(kOtherProduct)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProductKey(kProduct)));  // its own entry goes
    // Each refused item is reported under the text the INF gives it, while the listed items that
    // pass the guard are still removed.
    for (const std::string& refused :
         {std::string("C:\\"), Uninstaller(), std::string("relative.txt"), windows, GetSystemDir(), dir.File("app\\..\\empty"),
          std::string("HKEY_LOCAL_MACHINE\\Software"), std::string("HKEY_USERS\\.DEFAULT\\x"),
          std::string("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
          "HKEY_LOCAL_MACHINE\\" + ProductKey(kOtherProduct)}) {
        const TRemovalIssue* issue = Find(issues, refused);
        ASSERT_NE(issue, nullptr) << refused;
        EXPECT_EQ(issue->outcome, TRemovalOutcome::Refused) << refused;
    }
}

TEST_F(RemovalTest, TheUninstallerCountsEachProductOnceAndGoesWithTheLast) {
    fs::CreateDir(ExtractFileDir(Uninstaller()));
    WriteWholeFile(Uninstaller(), "the uninstaller");
    // Registering both products gives each an Uninstall entry, which counting needs.
    for (const char* product : {kProduct, kOtherProduct}) {
        TUninstallINF record;
        record.programName = product;
        record.RegisterUninstall(dir.File(std::string(product) + ".del"));
    }
    auto count = [this] {
        win::TRegistry registry(HKEY_LOCAL_MACHINE, KEY_READ);
        // The count reads as 0 unless the value exists with REG_DWORD type.
        return registry.OpenKey(kSharedDllsKey, false) && registry.GetDataType(Uninstaller()) == REG_DWORD
                   ? registry.ReadInteger(Uninstaller())
                   : 0;
    };
    CountUninstallerUser(kProduct, Uninstaller());
    // Counting a product a second time must not raise the count.
    CountUninstallerUser(kProduct, Uninstaller());  // a re-install
    EXPECT_EQ(count(), 1);
    CountUninstallerUser(kOtherProduct, Uninstaller());
    EXPECT_EQ(count(), 2);
    // A product without an Uninstall entry is not counted.
    CountUninstallerUser("SX Not Registered", Uninstaller());
    EXPECT_EQ(count(), 2);

    // ReleaseUninstaller returns the uses left; at 1 nothing is scheduled, while at 0 the
    // shared-use value goes and the program and its folder are scheduled for deletion.
    EXPECT_EQ(ReleaseUninstaller(Uninstaller()), 1);
    EXPECT_FALSE(DeletionPending(Uninstaller()));
    EXPECT_EQ(ReleaseUninstaller(Uninstaller()), 0);
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kSharedDllsKey, Uninstaller()));
    // The program first, then its folder.
    const std::vector<std::string> operations = PendingOperations();
    auto at = [&](const std::string& path) {
        return std::find_if(operations.begin(), operations.end(),
                            [&](const std::string& entry) { return SameText(entry, "\\??\\" + path); });
    };
    ASSERT_NE(at(Uninstaller()), operations.end());
    ASSERT_NE(at(ExtractFileDir(Uninstaller())), operations.end());
    // Iterators into the same list compare by position, so this proves the program's entry comes
    // before its folder's.
    EXPECT_LT(at(Uninstaller()), at(ExtractFileDir(Uninstaller())));
}

TEST_F(RemovalTest, OnlyAProductThatWasCountedLowersTheCount) {
    fs::CreateDir(dir.File("app"));
    // Sets a count of 2 that no product was counted into.
    ChangeSharedUseCount(Uninstaller(), 2);
    const std::string uncounted = Register("");
    // Removing a product that was never counted must leave the count alone.
    Remove(uncounted);
    win::TRegistry registry(HKEY_LOCAL_MACHINE, KEY_READ);
    ASSERT_TRUE(registry.OpenKey(kSharedDllsKey, false));
    EXPECT_EQ(registry.ReadInteger(Uninstaller()), 2);

    // Register writes the INF into app, so the folder is made again for the second registration.
    fs::CreateDir(dir.File("app"));
    const std::string counted = Register("");
    CountUninstallerUser(kProduct, Uninstaller());
    // The registry object opened above reads the current value: the 2 set earlier plus this
    // product gives 3.
    EXPECT_EQ(registry.ReadInteger(Uninstaller()), 3);
    TProductRemoval removal(ParseUninstallInf(ReadWholeFile(counted)), counted, MachineRemovalGuard(Uninstaller()),
                            Uninstaller());
    // A null progress callback is accepted.
    removal.Run(nullptr);
    EXPECT_TRUE(removal.ReleasedUninstaller());
    // Traced: 3 less this product's one use leaves 2, which the registry then shows.
    EXPECT_EQ(removal.UninstallerUsesLeft(), 2);
    EXPECT_EQ(registry.ReadInteger(Uninstaller()), 2);
}

namespace {

// Packs bytes into a zlib stream: compressBound gives the largest possible output, and the buffer
// is cut to the length compress2 reports back.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(length);
    compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
    out.resize(length);
    return out;
}

// A library that carries an uninstaller of the given version, as a setup
// program does, loaded for its resources only.
class Carrier {
public:
    // Builds a minimal PE holding the deflated program as the RCDATA resource named UNINSTALLER,
    // language 0, and loads it as a data file so only its resources are used. The bare carrier
    // gets its own file name, so it can be written while the first carrier is still loaded.
    Carrier(const TempDir& dir, const std::vector<uint8_t>& program, bool withUninstaller = true) {
        TPeFile pe(test::MakeMiniPe());
        if (withUninstaller) pe.Set(TResId::Id(kRtRcData), TResId::Name("UNINSTALLER"), 0, Deflate(program));
        path_ = dir.File(withUninstaller ? "carrier.dll" : "bare.dll");
        pe.SaveToFile(path_);
        module_ = ::LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    // Unloads the module; the file stays in the temporary folder until that is removed.
    ~Carrier() { ::FreeLibrary(module_); }
    HMODULE Module() const { return module_; }

private:
    std::string path_;
    HMODULE module_ = nullptr;
};

// Turns bytes into a string so that a mismatch prints as text.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TEST(UninstallerPlacement, OnlyAMissingOrOlderUninstallerIsReplaced) {
    TempDir dir;
    // The carried uninstaller has version 2.1, which each existing copy is compared against.
    const std::vector<uint8_t> carried = test::MakeVersionedPe(2, 1);
    Carrier carrier(dir, carried);
    ASSERT_NE(carrier.Module(), nullptr);
    // The temporary copy ov~00000.tmp is made in the target's folder, beside it.
    const std::string target = dir.File("Ovelto Systems\\ovUninst.exe");
    struct Case {
        const char* what;
        std::vector<uint8_t> existing;  // empty: none
        TUninstallerPlacement placement;
    } cases[] = {
        {"none there", {}, TUninstallerPlacement::Placed},
        {"older", test::MakeVersionedPe(2, 0, 9), TUninstallerPlacement::Placed},
        {"no version record", {'M', 'Z'}, TUninstallerPlacement::Placed},
        {"the same version", test::MakeVersionedPe(2, 1), TUninstallerPlacement::KeptExisting},
        {"newer", test::MakeVersionedPe(10), TUninstallerPlacement::KeptExisting},
    };
    // A target without a readable version counts as older and is replaced; one of the same or a
    // higher version is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty case removes the target; the others write the existing bytes, making the
        // folder first.
        if (c.existing.empty()) {
            fs::RemoveFile(target);
        } else {
            fs::CreateDir(ExtractFileDir(target));
            WriteAll(target, c.existing);
        }
        EXPECT_EQ(PlaceUninstaller(carrier.Module(), target), c.placement);
        const bool replaced = c.placement == TUninstallerPlacement::Placed;
        EXPECT_EQ(Text(ReadAll(target)), Text(replaced ? carried : c.existing));
        if (replaced) {
            // The placed file reports the carried version, its missing parts read as zero.
            EXPECT_EQ(FormatVersion(ReadFileVersion(target)), "2.1.0.0");
        }
        // The temporary copy never stays behind.
        EXPECT_FALSE(fs::FileExists(dir.File("Ovelto Systems\\ov~00000.tmp")));
    }

    // An older one in use is replaced at the restart.
    WriteAll(target, test::MakeVersionedPe(1));
    // An older file held open with no sharing cannot be replaced now.
    HANDLE busy = ::CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    // The copy stays under its temporary name and a rename onto the target is scheduled, the
    // target marked with a leading "!".
    EXPECT_EQ(PlaceUninstaller(carrier.Module(), target), TUninstallerPlacement::AtRestart);
    ::CloseHandle(busy);
    const std::vector<std::string> operations = PendingOperations();
    auto pair = std::find(operations.begin(), operations.end(), "\\??\\" + dir.File("Ovelto Systems\\ov~00000.tmp"));
    ASSERT_NE(pair, operations.end());
    ASSERT_NE(pair + 1, operations.end());
    EXPECT_TRUE(SameText(*(pair + 1), "!\\??\\" + target));
    EXPECT_EQ(Text(ReadAll(dir.File("Ovelto Systems\\ov~00000.tmp"))), Text(carried));
    {
        // Takes this pair off the system's list so nothing is replaced at restart; the value
        // itself goes when the list becomes empty.
        win::TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(kSessionManager, false));
        // The same pair, erased from a copy of the list.
        std::vector<std::string> rest = operations;
        // The pair's offset in the original list locates the same pair in the copy.
        const auto at = rest.begin() + (pair - operations.begin());
        rest.erase(at, at + 2);
        if (rest.empty())
            registry.DeleteValue("PendingFileRenameOperations");
        else
            registry.WriteMultiString("PendingFileRenameOperations", rest);
    }

    // A package from a builder that did not add one: nothing happens.
    Carrier bare(dir, carried, false);
    fs::RemoveFile(target);
    // Without the UNINSTALLER resource nothing is written, and the result says so.
    EXPECT_EQ(PlaceUninstaller(bare.Module(), target), TUninstallerPlacement::NoResource);
    EXPECT_FALSE(fs::FileExists(target));
}

// Besides the given fields, EstimatedSize is written as an integer in kilobytes, and NoModify and
// NoRepair as 1.
TEST_F(RemovalTest, TheEntryCarriesWhatTheListOfInstalledProgramsShows) {
    TUninstallINF record;
    record.programName = kProduct;
    record.displayVersion = "1.2.3.4";
    record.publisher = "Example Company";
    record.installLocation = "C:\\Program Files\\SX Removal Test";
    record.displayIcon = "C:\\Program Files\\SX Removal Test\\app.exe,0";
    record.installDate = "20260102";
    record.estimatedSizeKb = 4097;
    record.RegisterUninstall(dir.File("x.del"));
    win::TRegistry registry(HKEY_LOCAL_MACHINE, KEY_READ);
    ASSERT_TRUE(registry.OpenKey(ProductKey(kProduct), false));
    EXPECT_EQ(registry.ReadString("DisplayVersion"), "1.2.3.4");
    EXPECT_EQ(registry.ReadString("Publisher"), "Example Company");
    EXPECT_EQ(registry.ReadString("InstallLocation"), "C:\\Program Files\\SX Removal Test");
    EXPECT_EQ(registry.ReadString("DisplayIcon"), "C:\\Program Files\\SX Removal Test\\app.exe,0");
    EXPECT_EQ(registry.ReadString("InstallDate"), "20260102");
    EXPECT_EQ(registry.ReadInteger("EstimatedSize"), 4097);
    EXPECT_EQ(registry.ReadInteger("NoModify"), 1);
    EXPECT_EQ(registry.ReadInteger("NoRepair"), 1);

    // Unknown values are left out, not written empty.
    win::TRegistry writable(HKEY_LOCAL_MACHINE);
    // The entry is deleted first so that values from the first registration cannot hide a missing
    // one.
    writable.DeleteKey(ProductKey(kProduct));
    TUninstallINF bare;
    bare.programName = kProduct;
    bare.RegisterUninstall(dir.File("x.del"));
    // A field left unset leaves its value out; NoModify is still written.
    for (const char* name : {"DisplayVersion", "Publisher", "InstallLocation", "DisplayIcon", "InstallDate",
                             "EstimatedSize"})
        EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, ProductKey(kProduct), name)) << name;
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, ProductKey(kProduct), "NoModify"));
}
