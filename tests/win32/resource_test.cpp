// Resource streams over the test program's own resources.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/win32/ResourceStream.h"

using namespace sx;

TEST(ResourceStream, ReadsTheMappedResource) {
    HMODULE self = ::GetModuleHandleA(nullptr);
    // SX_TEST is an RT_RCDATA resource linked into the test program. It holds 14 bytes with no
    // terminator, so the zeroed buffer ends the string for EXPECT_STREQ.
    ASSERT_TRUE(win::HasResource(self, "SX_TEST", RT_RCDATA));
    win::TResourceStream stream(self, "SX_TEST", RT_RCDATA);
    ASSERT_EQ(stream.Size(), 14);
    char buffer[32] = {};
    stream.ReadBuffer(buffer, 14);
    EXPECT_STREQ(buffer, "resource bytes");
    // At the end of the resource, Read returns 0 rather than throwing, while Write throws
    // EWriteError.
    EXPECT_EQ(stream.Read(buffer, 1), 0);
    EXPECT_THROW(stream.Write("x", 1), EWriteError);
}

TEST(ResourceStream, MissingResourceIsAnError) {
    HMODULE self = ::GetModuleHandleA(nullptr);
    EXPECT_FALSE(win::HasResource(self, "SX_STORAGE", RT_RCDATA));
    try {
        win::TResourceStream stream(self, "SX_STORAGE", RT_RCDATA);
        FAIL() << "no exception";
    } catch (const Exception& error) {
        // The message names the missing resource.
        EXPECT_STREQ(error.what(), "Resource SX_STORAGE not found");
    }
}
