// The Windows half of FileLock: LockFileEx with LOCKFILE_EXCLUSIVE_LOCK over the whole file range,
// waiting without a time-out. Written against the documented Win32 API; not built on Linux.
#include "platform/FileLock.h"
#include "platform/Logging.h"

#include <QDir>
#include <string>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvila {

std::shared_ptr<FileLock> FileLock::lockInExistingFolder(const QString& path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // LockFileEx needs read or write access on the handle; appending alone is not enough.
    HANDLE h = CreateFileW(native.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        qCWarning(logPlatform) << "lock file cannot be opened, error" << GetLastError();
        throw PlatformFailure(platformCodes::LOCK_FILE_UNAVAILABLE);
    }
    OVERLAPPED overlapped{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &overlapped)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        qCWarning(logPlatform) << "lock refused, error" << error;
        throw PlatformFailure(platformCodes::LOCK_FAILED);
    }
    return std::shared_ptr<FileLock>(new FileLock(path, reinterpret_cast<std::intptr_t>(h)));
}

FileLock::~FileLock()
{
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED overlapped{};
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &overlapped);
    CloseHandle(h);
}

} // namespace korvila
