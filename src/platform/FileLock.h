#pragma once
// An exclusive whole-file lock shared by every process on the machine (flock on POSIX systems,
// LockFileEx on Windows). The lock file is opened for appending, created if missing and never
// deleted. Two locks on the same file exclude each other also inside one process. The lock is
// released when the FileLock is destroyed.

#include "platform/PlatformCodes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <memory>

namespace korvila {

class FileLock
{
public:
    // Waits (on a worker thread) as long as another holder keeps the lock. Creates the missing
    // parent directories. Throws PlatformFailure when the file cannot be opened or locked.
    static QCoro::Task<std::shared_ptr<FileLock>> acquire(QString path);
    // The same, blocking the calling thread.
    static std::shared_ptr<FileLock> acquireBlocking(const QString& path);

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    const QString& path() const { return path_; }

private:
    // Opens (creating it) and locks the file in an existing folder; one per operating system.
    static std::shared_ptr<FileLock> lockInExistingFolder(const QString& path);
    FileLock(QString path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    QString path_;
    std::intptr_t handle_; // file descriptor or HANDLE
};

} // namespace korvila
