// The POSIX half of FileLock: flock() locks belong to the open file description, so two opens of
// the lock file exclude each other even inside one process (fcntl locks would not).
#include "platform/FileLock.h"
#include "platform/Logging.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace korvila {

std::shared_ptr<FileLock> FileLock::lockInExistingFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        qCWarning(logPlatform) << "lock file cannot be opened, errno" << errno;
        throw PlatformFailure(platformCodes::LOCK_FILE_UNAVAILABLE);
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        qCWarning(logPlatform) << "lock refused, errno" << error;
        throw PlatformFailure(platformCodes::LOCK_FAILED);
    }
    return std::shared_ptr<FileLock>(new FileLock(path, fd));
}

FileLock::~FileLock()
{
    const int fd = static_cast<int>(handle_);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

} // namespace korvila
