/*
 * Makes sure the lock file's folder exists, then hands opening and locking to the per-platform
 * lockInExistingFolder; acquire runs that blocking wait on the blocking pool instead of the
 * caller's thread.
 */
#include "platform/FileLock.h"

#include "platform/Blocking.h"
#include "platform/Logging.h"

#include <QDir>
#include <QFileInfo>

namespace korvila {

std::shared_ptr<FileLock> FileLock::acquireBlocking(const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(logPlatform) << "lock folder cannot be created";
        throw PlatformFailure(platformCodes::DIRECTORY_UNAVAILABLE);
    }
    return lockInExistingFolder(path);
}

QCoro::Task<std::shared_ptr<FileLock>> FileLock::acquire(QString path)
{
    // No temporaries inside the co_await expression: g++ 12 may destroy them twice.
    auto work = [path] { return acquireBlocking(path); };
    auto task = runOn(blockingPool(), std::move(work));
    std::shared_ptr<FileLock> lock = co_await std::move(task);
    co_return lock;
}

} // namespace korvila
