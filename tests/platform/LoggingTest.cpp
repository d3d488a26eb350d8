// The log file (rotation at its cap, forwarding to the handler before it), the code a log line
// carries for a failure, and the busy scope of one operation.

#include "platform/Logging.h"

#include "platform/BusyScope.h"
#include "platform/PlatformCodes.h"
#include "support/LogCapture.h"
#include "support/RunTask.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace korvila;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(RotatingLogFile, StartsAnewAtItsCapAndKeepsOnlyTheNewestFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("korvila.log");
    RotatingLogFile log(path, 100, 3);
    // 40-byte lines in a 100-byte file: two fit, the third starts a new file.
    for (char c : {'1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B'}) {
        log.append(QByteArray(39, c) + '\n');
    }
    // 11 lines, two a file: the current file has one, and three older ones are kept.
    EXPECT_EQ(contentOf(path), QByteArray(39, 'B') + '\n');
    EXPECT_EQ(contentOf(path + ".1"), QByteArray(39, '9') + '\n' + QByteArray(39, 'A') + '\n');
    EXPECT_EQ(contentOf(path + ".2"), QByteArray(39, '7') + '\n' + QByteArray(39, '8') + '\n');
    EXPECT_EQ(contentOf(path + ".3"), QByteArray(39, '5') + '\n' + QByteArray(39, '6') + '\n');
    EXPECT_FALSE(QFile::exists(path + ".4"));
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
        EXPECT_LE(QFile(dir.filePath(name)).size(), 100) << name.toStdString();
    }
}

TEST(LogFile, InstalledHandlerWritesTheFileAndPassesEveryMessageOn)
{
    QTemporaryDir dir;
    test::LogCapture earlier; // the handler installed before the log file
    installLogFile(dir.path());
    qCWarning(logSession) << "operation failed:"
                          << "REVISION_CONFLICT";
    qCInfo(logAccount) << "account call failed:"
                       << "SERVER_UNREACHABLE";
    qInstallMessageHandler(nullptr); // leave the capture's own restore to its destructor

    const QByteArray text = contentOf(dir.filePath("korvila.log"));
    EXPECT_NE(text.indexOf("W korvila.session: operation failed: REVISION_CONFLICT\n"), -1)
        << text.toStdString();
    EXPECT_NE(text.indexOf("I korvila.account: account call failed: SERVER_UNREACHABLE\n"), -1);
    ASSERT_EQ(earlier.lines().size(), 2);
    EXPECT_EQ(earlier.lines()[0], "korvila.session: operation failed: REVISION_CONFLICT");
}

TEST(LoggedCode, AFailureGivesItsCodeAnythingElseOnlyThatItHappened)
{
    EXPECT_EQ(loggedCode(std::make_exception_ptr(PlatformFailure(platformCodes::LOCK_FAILED))),
              "LOCK_FAILED");
    // The text of a foreign exception may carry anything (a path, a name) and is never logged.
    EXPECT_EQ(loggedCode(std::make_exception_ptr(std::runtime_error("/home/siti/korvila"))), "UNKNOWN");
    EXPECT_EQ(loggedCode(std::exception_ptr()), "NONE");
    // what() of every failure is its code and nothing more.
    EXPECT_STREQ(SecureStoreFailure().what(), "SECURE_STORE_FAILED");
}

namespace {

// Runs a busy operation that waits one timer tick and then fails or succeeds.
QCoro::Task<> busyOperation(QObject* owner, bool* flag, int* changes, bool fail)
{
    const BusyScope busy(owner, *flag, [changes] { ++*changes; });
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
    if (fail) {
        throw PlatformFailure(platformCodes::FILE_OPERATION_FAILED);
    }
}

} // namespace

TEST(BusyScope, ClearsTheFlagHoweverTheOperationEnds)
{
    test::ensureCoreApplication();
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        QObject owner;
        bool busy = false;
        int changes = 0;
        auto task = busyOperation(&owner, &busy, &changes, fail);
        EXPECT_TRUE(busy); // set before the first wait
        EXPECT_EQ(changes, 1);
        if (fail) {
            EXPECT_THROW(test::runTask(std::move(task)), PlatformFailure);
        } else {
            test::runTask(std::move(task));
        }
        EXPECT_FALSE(busy);
        EXPECT_EQ(changes, 2);
    }
}

TEST(BusyScope, LeavesAnOwnerThatWentAwayAlone)
{
    test::ensureCoreApplication();
    bool busy = false;
    int changes = 0;
    auto* owner = new QObject;
    auto task = busyOperation(owner, &busy, &changes, false);
    delete owner; // the scope must leave the flag of an owner that is gone alone
    test::runTask(std::move(task));
    EXPECT_TRUE(busy);
    EXPECT_EQ(changes, 1);

    QObject kept;
    bool stays = false;
    {
        BusyScope scope(&kept, stays);
        scope.keep();
    }
    EXPECT_TRUE(stays);
}
