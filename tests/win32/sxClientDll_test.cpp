// The client-library binding against the test client library.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/Exceptions.h"
#include "base/Stream.h"
#include "base/win32/IniFile.h"
#include "install/ovUtilsWin.h"
#include "setup/sxClientDll.h"
#include "tests/support/TempDir.h"

using namespace sx;

namespace {

// Loads the file through a memory stream and returns its bytes unchanged, so the CRLF line ends
// stay in place for comparison.
std::string ReadWholeFile(const std::string& path) {
    TMemoryStream memory;
    memory.LoadFromFile(path);
    return std::string(memory.Bytes().begin(), memory.Bytes().end());
}

// Points the test client at a configuration of this test's own.
class ClientDllTest : public ::testing::Test {
protected:
    // The test client reads the configuration file that SX_TESTCLIENT_CONFIG names. Each test
    // points it at its own temporary ini file and sets the log path there before loading the
    // library.
    void SetUp() override {
        config = dir.File("client.ini");
        log = dir.File("events.log");
        ::SetEnvironmentVariableA("SX_TESTCLIENT_CONFIG", config.c_str());
        Set("Log", "Path", log);
    }
    // A null value deletes the variable, so later tests cannot reach a configuration in a folder
    // that has already been removed.
    void TearDown() override { ::SetEnvironmentVariableA("SX_TESTCLIENT_CONFIG", nullptr); }
    void Set(const char* section, const char* key, const std::string& value) {
        win::TIniFile(config).WriteString(section, key, value);
    }
    // The test client library is expected in the same folder as the test program.
    std::string LibraryPath() const { return JoinPath(GetThisDir(), "testclient.dll"); }

    TempDir dir;
    std::string config;
    std::string log;
};

}  // namespace

TEST_F(ClientDllTest, EventsReachTheLibraryWithTheFolderBuffer) {
    Set("Folder", "Target", "C:\\From Client");
    TClientDll client;
    ASSERT_TRUE(client.Load(LibraryPath()));
    EXPECT_TRUE(client.FireEvent(TClientEvent::BeforeExecute));
    EXPECT_TRUE(client.FireEvent(TClientEvent::BeforeGetTargetFolder));
    EXPECT_EQ(client.Folder(), "C:\\From Client");
    EXPECT_TRUE(client.FireEvent(TClientEvent::AfterGetTargetFolder));
    // The library logs each event as name|folder with CRLF. The folder is empty before
    // BeforeGetTargetFolder, which fills it from the Target setting.
    EXPECT_EQ(ReadWholeFile(log),
              "BeforeExecute|\r\nBeforeGetTargetFolder|C:\\From Client\r\nAfterGetTargetFolder|C:\\From Client\r\n");
}

TEST_F(ClientDllTest, FalseAnswerRaisesTheSilentAbort) {
    Set("Answers", "BeforeAcceptLicense", "0");
    TClientDll client;
    ASSERT_TRUE(client.Load(LibraryPath()));
    EXPECT_TRUE(client.FireEvent(TClientEvent::AfterGetPassword));
    // A configured answer of 0 makes FireEvent throw EAbort. AfterGetPassword, which has no answer
    // configured, returns true.
    EXPECT_THROW(client.FireEvent(TClientEvent::BeforeAcceptLicense), EAbort);
}

TEST_F(ClientDllTest, FileNameHookSkipsAndRenames) {
    Set("Skip", "skip.txt", "1");
    Set("Rename", "old.txt", "new.txt");
    TClientDll client;
    ASSERT_TRUE(client.Load(LibraryPath()));
    std::string skipped = "C:\\App\\skip.txt";
    EXPECT_FALSE(client.FileNameHook(skipped));
    std::string renamed = "C:\\App\\old.txt";
    EXPECT_TRUE(client.FileNameHook(renamed));
    EXPECT_EQ(renamed, "C:\\App\\new.txt");
    // 3 + 300 + 9 = 312 characters. The hook returns true and leaves the name unchanged, even
    // though the file name is listed under Skip.
    std::string tooLong = "C:\\" + std::string(300, 'a') + "\\skip.txt";
    EXPECT_TRUE(client.FileNameHook(tooLong));
    EXPECT_EQ(tooLong.size(), 312u);
}

TEST_F(ClientDllTest, NoLibraryMeansConsent) {
    TClientDll client;
    EXPECT_FALSE(client.Load(dir.File("missing.dll")));
    EXPECT_FALSE(client.Loaded());
    std::string path = "C:\\App\\skip.txt";
    EXPECT_TRUE(client.FileNameHook(path));
    // Without a library every event returns true, and nothing is logged, as the missing log file
    // below shows.
    for (int i = 0; i < kClientEventCount; ++i) EXPECT_TRUE(client.FireEvent(static_cast<TClientEvent>(i)));
    client.SetFolder(std::string(400, 'x'));
    // Without a library, a 400-character folder is cut to 260 characters.
    EXPECT_EQ(client.Folder().size(), 260u);
    EXPECT_FALSE(fs::FileExists(log));
}
