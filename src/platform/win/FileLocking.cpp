/*
 * Opens or creates the lock file and locks its whole byte range with LockFileEx, handing the
 * handle out as void* so callers need no windows.h; unlockFile undoes both steps.
 */
#include "platform/win/FileLocking.h"

#include "platform/win/WinError.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvila::win {

void* lockFileExclusively(const std::wstring& path, LockWait wait)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw WinError("open lock file", GetLastError());
    }
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
    if (wait == LockWait::failIfHeld) {
        flags |= LOCKFILE_FAIL_IMMEDIATELY;
    }
    OVERLAPPED overlapped{};
    // Offset zero from the OVERLAPPED and a length of MAXDWORD in both halves covers every byte
    // the file could have.
    if (!LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &overlapped)) {
        const DWORD error = GetLastError();
        // The handle is closed on every failure, so a nullptr result holds nothing.
        CloseHandle(h);
        if (wait == LockWait::failIfHeld && error == ERROR_LOCK_VIOLATION) {
            return nullptr;
        }
        throw WinError("lock", error);
    }
    return h;
}

void unlockFile(void* handle) noexcept
{
    OVERLAPPED overlapped{};
    UnlockFileEx(static_cast<HANDLE>(handle), 0, MAXDWORD, MAXDWORD, &overlapped);
    CloseHandle(static_cast<HANDLE>(handle));
}

} // namespace korvila::win
