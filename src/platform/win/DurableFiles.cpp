/*
 * Implements the durable file steps with raw Win32 handles. Each step fails through fail(), which
 * wraps GetLastError in a WinError named for the step, and a Handle closes the file on every exit,
 * a throw included. Writes and reads go in chunks of at most a megabyte. replaceKeeping makes a
 * hard link before the replacing move, so a target always exists.
 */
#include "platform/win/DurableFiles.h"

#include "platform/win/WinError.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <windows.h>

namespace korvila::win {
namespace {

// Closes the handle on every exit.
class Handle
{
public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { CloseHandle(h_); }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

[[noreturn]] void fail(const char* step)
{
    throw WinError(step, GetLastError());
}

// WriteFile and ReadFile take at most a DWORD; a megabyte a call keeps each call short.
constexpr std::size_t chunkSize = 1u << 20;

} // namespace

void writeNewFileDurably(const std::wstring& path, std::span<const std::uint8_t> bytes)
{
    // Share mode 0 keeps other opens out while writing; CREATE_NEW fails when the path exists, so
    // nothing is ever overwritten.
    HANDLE raw =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        fail("create");
    }
    Handle file(raw);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, chunkSize));
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) {
            fail("write");
        }
        // A call that succeeds but writes nothing would loop forever, so it becomes a write fault.
        if (written == 0) {
            throw WinError("write", ERROR_WRITE_FAULT);
        }
        done += written;
    }
    // Returns only after the system's buffers reach the disk, so the bytes survive a crash once
    // this returns.
    if (!FlushFileBuffers(file.get())) {
        fail("flush");
    }
}

std::optional<std::vector<std::uint8_t>> readFileHead(const std::wstring& path, std::size_t maxBytes)
{
    HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only a missing file or folder means none; any other failure to open, such as denied
        // access, throws.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        throw WinError("open", error);
    }
    Handle file(raw);
    // The buffer is sized for maxBytes up front and cut to what was read; a read of zero bytes
    // marks the end of the file, so a shorter file returns fewer bytes.
    std::vector<std::uint8_t> out(maxBytes);
    std::size_t done = 0;
    while (done < maxBytes) {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min(maxBytes - done, chunkSize));
        if (!ReadFile(file.get(), out.data() + done, chunk, &got, nullptr)) {
            fail("read");
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    out.resize(done);
    return out;
}

void renameDurably(const std::wstring& from, const std::wstring& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        fail("rename");
    }
}

void replaceKeeping(const std::wstring& target, const std::wstring& replacement, const std::wstring& keptAs,
                    const std::function<void(ReplaceStep)>& afterStep)
{
    // Moving the target aside first would leave no target until the second move; a second name
    // keeps the previous file while the target stays in place.
    if (!CreateHardLinkW(keptAs.c_str(), target.c_str(), nullptr)) {
        fail("keep");
    }
    if (afterStep) {
        afterStep(ReplaceStep::previousKept);
    }
    if (!MoveFileExW(replacement.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail("replace");
    }
    if (afterStep) {
        afterStep(ReplaceStep::replaced);
    }
}

} // namespace korvila::win
