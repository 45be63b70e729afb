// A library planted beside the program is not found by its bare name once
// the search is restricted; libraries named by full path still load.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/win32/DllSecurity.h"
#include "install/ovUtilsWin.h"

using namespace sx;

TEST(DllSecurity, PlantedLibraryBesideTheProgramIsNotLoaded) {
    // planted.dll stands beside the tests, as a planted library stands
    // beside a downloaded setup program.
    const std::string planted = JoinPath(GetThisDir(), "planted.dll");
    HMODULE before = ::LoadLibraryA("planted.dll");
    ASSERT_NE(before, nullptr) << "the unrestricted search finds the library beside the program";
    ::FreeLibrary(before);

    win::RestrictLibrarySearch();
    EXPECT_EQ(::LoadLibraryA("planted.dll"), nullptr);
    HMODULE byPath = ::LoadLibraryA(planted.c_str());
    EXPECT_NE(byPath, nullptr);
    if (byPath) ::FreeLibrary(byPath);
    HMODULE system = ::LoadLibraryA("version.dll");
    EXPECT_NE(system, nullptr);
    if (system) ::FreeLibrary(system);
}
