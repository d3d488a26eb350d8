#pragma once
// An exclusive lock over the whole range of a lock file (LockFileEx), shared by every process of
// the machine. The file is opened for reading and appending (LockFileEx needs read or write
// access), created when missing and shared for reading, writing and deletion so that other
// processes can open it to wait for the lock.

#include <string>

namespace korvila::win {

enum class LockWait
{
    untilFree,
    failIfHeld
};

// The handle of the locked file, or nullptr when `failIfHeld` and another handle holds the lock.
// Throws WinError "open lock file" or "lock".
void* lockFileExclusively(const std::wstring& path, LockWait wait);
// Releases the lock and closes the handle.
void unlockFile(void* handle) noexcept;

} // namespace korvila::win
