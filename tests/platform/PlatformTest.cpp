/*
 * Tests the platform layer through its public calls: the in-memory secure store and its failure
 * switch, the keychain store with no session bus, the application folder, work sent to the
 * blocking pool, and the file lock. Each asynchronous call is driven to completion with runTask,
 * so a thrown failure reaches EXPECT_THROW as an ordinary exception. The file-lock tests use a
 * plain thread to hold a second, blocking acquire while the first lock is still held.
 */
#include "platform/ApplicationDirectory.h"
#include "platform/Blocking.h"
#include "platform/FileLock.h"
#include "platform/KeychainSecureStore.h"
#include "support/RunTask.h"
#include "testing/MemorySecureStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace korvila;
using korvila::test::runTask;

TEST(MemorySecureStore, StoresReadsAndRemoves)
{
    MemorySecureStore store;
    EXPECT_EQ(runTask(store.read("a")), std::nullopt);
    // A non-ASCII value is written and then overwritten, so the read that follows shows that the
    // last write wins.
    runTask(store.write("a", QString::fromUtf8("nilai ✓")));
    runTask(store.write("a", "second"));
    EXPECT_EQ(runTask(store.read("a")), std::optional<QString>("second"));
    runTask(store.remove("a"));
    runTask(store.remove("a")); // removing a missing key succeeds
    EXPECT_EQ(runTask(store.read("a")), std::nullopt);
}

TEST(MemorySecureStore, FailingSwitchMakesEveryCallThrowAndChangesNothing)
{
    MemorySecureStore store;
    runTask(store.write("k", "v"));
    store.setFailing(true);
    EXPECT_THROW(runTask(store.read("k")), SecureStoreFailure);
    EXPECT_THROW(runTask(store.write("k", "w")), SecureStoreFailure);
    EXPECT_THROW(runTask(store.remove("k")), SecureStoreFailure);
    // Switching the failure off again shows that the failed write left the stored value unchanged.
    store.setFailing(false);
    EXPECT_EQ(runTask(store.read("k")), std::optional<QString>("v"));
}

TEST(KeychainSecureStore, UnreachableServiceThrowsInsteadOfHanging)
{
    // No session bus at all: every backend QtKeychain may pick must fail, not wait forever.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvila-no-bus");
    KeychainSecureStore store;
    EXPECT_THROW(runTask(store.read("korvila_probe_v1")), SecureStoreFailure);
    EXPECT_THROW(runTask(store.write("korvila_probe_v1", "x")), SecureStoreFailure);
}

TEST(ApplicationDirectory, EndsInMakerAndProductFolder)
{
    korvila::test::ensureCoreApplication();
    setApplicationIdentity();
    const QString dir = applicationSupportDirectory();
    EXPECT_TRUE(dir.endsWith("/Velkarion LPG/Korvila")) << dir.toStdString();
}

TEST(RunBlocking, ReturnsValueOnWorkerAndPassesExceptions)
{
    const auto caller = std::this_thread::get_id();
    // The lambda compares the worker's thread id with the caller's, so a true result proves the
    // work ran off the calling thread.
    const bool otherThread =
        runTask(runOn(blockingPool(), [caller] { return std::this_thread::get_id() != caller; }));
    EXPECT_TRUE(otherThread);
    // Both a value-returning and a void lambda are checked, so each return type of runOn must
    // carry an exception back through the task.
    EXPECT_THROW(runTask(runOn(blockingPool(), []() -> int { throw std::logic_error("boom"); })),
                 std::logic_error);
    EXPECT_THROW(runTask(runOn(blockingPool(), [] { throw std::logic_error("boom"); })), std::logic_error);
}

TEST(FileLock, SecondHolderWaitsUntilFirstReleasesAndFileStays)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/deep/er/x.lock";
    auto first = runTask(FileLock::acquire(path)); // creates the missing parents
    ASSERT_TRUE(QFileInfo::exists(path));

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        auto second = FileLock::acquireBlocking(path); // another open of the same file
        acquired = true;
    });
    // The sleep gives the second thread time to take the lock if exclusion were broken; it can
    // reveal a failure but cannot prove the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(acquired.load()) << "the lock did not exclude a second holder";
    // Releasing the first holder lets the blocking acquire return, so join does not hang.
    first.reset();
    other.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_TRUE(QFileInfo::exists(path)); // never deleted
}

TEST(FileLock, UnopenablePathFails)
{
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A directory cannot be created where a file already stands.
    EXPECT_THROW(runTask(FileLock::acquire(tmp.path() + "/file/x.lock")), PlatformFailure);
}
