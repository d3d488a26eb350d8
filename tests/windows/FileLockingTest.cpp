/*
 * Checks that lockFileExclusively keeps a lock from other processes and from a second handle of
 * the same process until unlockFile, that a waiting child gets it once released, that a lock left
 * by a child that terminated itself is free, and that a path in a missing folder throws WinError.
 * Child processes report what they saw only through their exit codes, compared with the childDone,
 * childLockHeld and childCrashed constants.
 */
#include "platform/win/FileLocking.h"

#include "WinTestSupport.h"
#include "platform/win/WinError.h"

#include <gtest/gtest.h>

using namespace korvila::win;
using namespace korvila::win::testing;

TEST(FileLocking, HeldLockExcludesOtherProcessesAndHandlesUntilReleased)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"store.lock");
    void* held = lockFileExclusively(path, LockWait::untilFree);
    ASSERT_NE(held, nullptr);

    // The child tries with failIfHeld and exits childLockHeld because this process still holds the
    // lock.
    EXPECT_EQ(runChild({L"lock-try", path}), childLockHeld);
    // A second handle of the same process is excluded too.
    EXPECT_EQ(lockFileExclusively(path, LockWait::failIfHeld), nullptr);

    unlockFile(held);
    EXPECT_EQ(runChild({L"lock-try", path}), childDone);
    void* again = lockFileExclusively(path, LockWait::failIfHeld);
    EXPECT_NE(again, nullptr);
    unlockFile(again);
}

TEST(FileLocking, WaitingProcessGetsTheLockOnceReleased)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"store.lock");
    void* held = lockFileExclusively(path, LockWait::untilFree);
    ASSERT_NE(held, nullptr);
    Child waiter({L"lock-wait", path});
    // Half a second without the child ending shows it is still blocked in untilFree.
    EXPECT_FALSE(waiter.waitFor(500)) << "the child got a lock that is held";
    unlockFile(held);
    ASSERT_TRUE(waiter.waitFor(20000));
    EXPECT_EQ(waiter.exitCode(), childDone);
}

TEST(FileLocking, LockOfAProcessThatEndedAbruptlyIsFree)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"store.lock");
    // The child takes the lock and terminates itself without calling unlockFile.
    ASSERT_EQ(runChild({L"lock-crash", path}), childCrashed);
    void* lock = lockFileExclusively(path, LockWait::failIfHeld);
    EXPECT_NE(lock, nullptr);
    if (lock) {
        unlockFile(lock);
    }
}

TEST(FileLocking, LockFileInAMissingFolderIsAFailure)
{
    ScratchFolder folder;
    EXPECT_THROW(lockFileExclusively(folder.file(L"missing\\store.lock"), LockWait::untilFree), WinError);
}
