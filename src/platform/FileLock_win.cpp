// The Windows half of FileLock: platform/win/FileLocking's LockFileEx over the whole file range,
// waiting without a time-out.
#include "platform/FileLock.h"
#include "platform/Logging.h"
#include "platform/win/FileLocking.h"
#include "platform/win/WinError.h"

#include <QDir>

namespace korvila {

std::shared_ptr<FileLock> FileLock::lockInExistingFolder(const QString& path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    void* handle = nullptr;
    try {
        // untilFree blocks until any other holder releases the lock, so the wait has no time-out.
        handle = win::lockFileExclusively(native, win::LockWait::untilFree);
    } catch (const win::WinError& e) {
        qCWarning(logPlatform) << "lock step failed:" << e.step() << "error" << e.error();
        // Only a failure in the step named "lock" counts as a refused lock; a failure in any other
        // step means the lock file itself could not be had.
        throw PlatformFailure(std::string_view(e.step()) == "lock" ? platformCodes::LOCK_FAILED
                                                                   : platformCodes::LOCK_FILE_UNAVAILABLE);
    }
    // The HANDLE is kept in handle_ as an integer and cast back to a pointer in the destructor.
    return std::shared_ptr<FileLock>(new FileLock(path, reinterpret_cast<std::intptr_t>(handle)));
}

FileLock::~FileLock()
{
    win::unlockFile(reinterpret_cast<void*>(handle_));
}

} // namespace korvila
