// The registry and INI-file objects against Wine's real registry and
// profile functions.
#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "base/win32/IniFile.h"
#include "base/win32/Registry.h"
#include "tests/support/TempDir.h"

using namespace sx;
using namespace sx::win;

namespace {
// The leading backslash makes the path absolute from the root key; CurrentPath reports the same
// path without it.
constexpr const char* kTestKey = "\\Software\\sxsetup-tests\\registry";

class RegistryTest : public ::testing::Test {
protected:
    // Removes the parent of kTestKey after each test so that no keys or values carry over.
    // DeleteKey removes subkeys too, as the second test checks.
    void TearDown() override {
        TRegistry registry(HKEY_CURRENT_USER);
        registry.DeleteKey("\\Software\\sxsetup-tests");
    }
};
}  // namespace

TEST_F(RegistryTest, WriteReadAndDeleteValues) {
    TRegistry registry(HKEY_CURRENT_USER);
    // The true argument lets OpenKey create the key, which TearDown removed after any earlier
    // test.
    ASSERT_TRUE(registry.OpenKey(kTestKey, true));
    EXPECT_EQ(registry.CurrentPath(), "Software\\sxsetup-tests\\registry");
    registry.WriteString("Name", "C:\\Program Files\\x");
    registry.WriteInteger("Count", -5);
    EXPECT_TRUE(registry.ValueExists("Name"));
    EXPECT_EQ(registry.ReadString("Name"), "C:\\Program Files\\x");
    EXPECT_EQ(registry.ReadInteger("Count"), -5);
    // A missing value reads as "", whereas reading a string value as an integer throws.
    EXPECT_EQ(registry.ReadString("Missing"), "");
    EXPECT_THROW(registry.ReadInteger("Name"), Exception);
    EXPECT_TRUE(registry.DeleteValue("Name"));
    EXPECT_FALSE(registry.ValueExists("Name"));
}

TEST_F(RegistryTest, RelativeOpenExtendsPathAndDeleteKeyIsRecursive) {
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(kTestKey, true));
    // A path without a leading backslash opens below the current key, so CurrentPath grows by
    // "a\b".
    ASSERT_TRUE(registry.OpenKey("a\\b", true));
    EXPECT_EQ(registry.CurrentPath(), "Software\\sxsetup-tests\\registry\\a\\b");
    registry.WriteString("deep", "1");
    registry.CloseKey();
    EXPECT_TRUE(registry.KeyExists(std::string(kTestKey) + "\\a\\b"));
    // Deleting "a" also removes its subkey "b" and b's value. After that, opening without create
    // fails.
    EXPECT_TRUE(registry.DeleteKey(std::string(kTestKey) + "\\a"));
    EXPECT_FALSE(registry.KeyExists(std::string(kTestKey) + "\\a"));
    EXPECT_FALSE(registry.OpenKey(std::string(kTestKey) + "\\a", false));
}

TEST_F(RegistryTest, ReadOnlyOpenCannotWrite) {
    TRegistry writer(HKEY_CURRENT_USER);
    ASSERT_TRUE(writer.OpenKey(kTestKey, true));
    writer.WriteString("v", "1");
    TRegistryEx reader(HKEY_CURRENT_USER);
    // OpenKeyReadOnly follows the same rule as OpenKey: the second call is relative to Software.
    ASSERT_TRUE(reader.OpenKeyReadOnly("Software"));
    ASSERT_TRUE(reader.OpenKeyReadOnly("sxsetup-tests\\registry"));
    EXPECT_EQ(reader.CurrentPath(), "Software\\sxsetup-tests\\registry");
    EXPECT_EQ(reader.ReadString("v"), "1");
    // A write through a key opened read-only throws instead of returning false.
    EXPECT_THROW(reader.WriteString("v", "2"), Exception);
    EXPECT_FALSE(reader.OpenKeyReadOnly("\\Software\\sxsetup-tests\\missing"));
}

TEST(IniFile, ValuesSectionsAndKeys) {
    TempDir dir;
    TIniFile ini(dir.File("test.ini"));
    ini.WriteString("Main", "Name", "value");
    ini.WriteInteger("Main", "Count", 42);
    ini.WriteBool("Other", "Flag", true);
    EXPECT_EQ(ini.ReadString("Main", "Name", "x"), "value");
    EXPECT_EQ(ini.ReadString("Main", "Missing", "fallback"), "fallback");
    EXPECT_EQ(ini.ReadInteger("Main", "Count", 0), 42);
    // A value that is not a number yields the given default, here 7.
    EXPECT_EQ(ini.ReadInteger("Main", "Name", 7), 7);
    EXPECT_TRUE(ini.ReadBool("Other", "Flag", false));
    TStringList keys;
    ini.ReadSection("Main", keys);
    // Only the keys of Main, Name and Count, in the order they were written.
    ASSERT_EQ(keys.Count(), 2);
    EXPECT_EQ(keys[0], "Name");
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 2);
    ini.EraseSection("Main");
    EXPECT_FALSE(ini.SectionExists("Main"));
    EXPECT_TRUE(ini.SectionExists("Other"));
}
