// The machine-wide lock: one holder at a time, a holder that ends without
// releasing hands it on, and one name per file whatever its letter case.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <thread>

#include "base/win32/CrossProcessLock.h"

using namespace sx::win;

namespace {

const std::string kName = LockNameFor("C:\\Windows\\System32\\sx-lock-test.dat");

// Tries the lock from another thread (a mutex is re-entrant for its own).
bool TakenElsewhere(const std::string& name, DWORD waitMs) {
    bool locked = false;
    std::thread([&] { locked = TCrossProcessLock(name, waitMs).Locked(); }).join();
    return locked;
}

}  // namespace

TEST(CrossProcessLock, OneHolderAtATime) {
    {
        TCrossProcessLock lock(kName, 1000);
        ASSERT_TRUE(lock.Locked());
        EXPECT_FALSE(TakenElsewhere(kName, 100));
        EXPECT_TRUE(TakenElsewhere(LockNameFor("C:\\other.dat"), 100));
    }
    EXPECT_TRUE(TakenElsewhere(kName, 100));
}

TEST(CrossProcessLock, HolderThatEndsWithoutReleasingHandsItOn) {
    std::thread([] {
        // Never released, as by a process that is killed while holding it.
        auto* abandoned = new TCrossProcessLock(kName, 1000);
        ASSERT_TRUE(abandoned->Locked());
    }).join();
    TCrossProcessLock lock(kName, 1000);
    EXPECT_TRUE(lock.Locked());
}

TEST(CrossProcessLock, NameIsOnePerFileAndAValidMutexName) {
    const std::string upper = LockNameFor("C:\\WINDOWS\\SYSTEM32\\OVDIGSGN.DAT");
    EXPECT_EQ(upper, LockNameFor("c:\\windows\\system32\\ovdigsgn.dat"));
    EXPECT_NE(upper, LockNameFor("c:\\windows\\system32\\ovdigsgn.da"));
    ASSERT_EQ(upper.compare(0, 7, "Global\\"), 0);
    EXPECT_EQ(upper.find('\\', 7), std::string::npos);
    EXPECT_LE(upper.size(), static_cast<size_t>(MAX_PATH));
}
