/*
 * Carries out the DurableFile steps with POSIX calls. New files are created exclusively with
 * owner-only mode 0600, written in a loop that retries on EINTR and resumes after short writes,
 * then fsync'd. After each create, rename or replace, the parent directory is fsync'd so that the
 * new name also reaches the disk. Every failure goes through fail(), which logs the step and errno
 * and throws PlatformFailure with FILE_OPERATION_FAILED.
 */
#include "platform/DurableFile.h"
#include "platform/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvila {
namespace {

// The path may name the user (it lies in the home folder), so only the step and the error go to
// the log.
[[noreturn]] void fail(const char* what, const QString&)
{
    // errno is taken before the logging call can change it; callers that close a descriptor first
    // restore errno so this still reports the failed step's own error.
    const int error = errno;
    qCWarning(logPlatform) << "file step failed:" << what << "errno" << error;
    throw PlatformFailure(platformCodes::FILE_OPERATION_FAILED);
}

void syncDirectoryOf(const QString& path)
{
    // A new or renamed name lives in the directory entry, not in the file, so the parent is opened
    // with O_DIRECTORY and fsync'd to make that name durable.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // best effort: some file systems refuse to sync a directory
        ::close(fd);
    }
}

} // namespace

void writeNewFileDurably(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes creation fail when anything already exists at the path, so an existing file is
    // never overwritten.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("cannot create", path);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked; the loop resumes at `done` until every byte is
        // written.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero return counts as failure, so the loop cannot spin without progress.
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            fail("cannot write", path);
        }
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        fail("cannot flush", path);
    }
    if (::close(fd) != 0) {
        fail("cannot close", path);
    }
    syncDirectoryOf(path);
}

std::optional<std::vector<std::uint8_t>> readFileHead(const QString& path, std::size_t maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("cannot open", path);
    }
    // The buffer is sized to maxBytes up front and cut to what was read: a 10-byte file read with
    // maxBytes 4096 gives 10 bytes, and maxBytes 0 gives an empty vector without reading.
    std::vector<std::uint8_t> out(maxBytes);
    std::size_t done = 0;
    while (done < maxBytes) {
        const ssize_t n = ::read(fd, out.data() + done, maxBytes - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            fail("cannot read", path);
        }
        // A zero return is end of file, reached before maxBytes.
        if (n == 0) {
            break;
        }
        done += std::size_t(n);
    }
    ::close(fd);
    out.resize(done);
    return out;
}

void renameDurably(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    struct stat st;
    // lstat also sees a dangling symbolic link at `to`; rename alone would silently replace
    // whatever is there.
    if (::lstat(b.constData(), &st) == 0) {
        errno = EEXIST;
        fail("refusing to overwrite", to);
    }
    if (::rename(a.constData(), b.constData()) != 0) {
        fail("cannot rename", from);
    }
    syncDirectoryOf(to);
}

void replaceKeeping(const QString& target, const QString& replacement, const QString& keptAs)
{
    const QByteArray t = QFile::encodeName(target), r = QFile::encodeName(replacement),
                     k = QFile::encodeName(keptAs);
    // link fails when keptAs already exists, leaving target untouched; after it, target and keptAs
    // name the same file, so the rename below swaps only the target name while keptAs keeps the
    // previous contents.
    if (::link(t.constData(), k.constData()) != 0) {
        fail("cannot keep", target);
    }
    if (::rename(r.constData(), t.constData()) != 0) {
        fail("cannot replace", target);
    }
    syncDirectoryOf(target);
}

} // namespace korvila
