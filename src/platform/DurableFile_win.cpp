// Written against the documented Win32 API; built only on Windows and not compiled or run on the
// Linux machines this project is tested on.
#include "platform/DurableFile.h"

#include <QDir>
#include <algorithm>
#include <string>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/Logging.h"

#include <windows.h>

namespace korvila {
namespace {

std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The path may name the user (it lies in the home folder), so only the step and the error go to
// the log.
[[noreturn]] void fail(const char* what, const QString&)
{
    qCWarning(logPlatform) << "file step failed:" << what << "error" << GetLastError();
    throw PlatformFailure(platformCodes::FILE_OPERATION_FAILED);
}

} // namespace

void writeNewFileDurably(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    HANDLE h = CreateFileW(native(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail("cannot create", path);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            CloseHandle(h);
            fail("cannot write", path);
        }
        done += written;
    }
    if (!FlushFileBuffers(h)) {
        CloseHandle(h);
        fail("cannot flush", path);
    }
    CloseHandle(h);
}

std::optional<std::vector<std::uint8_t>> readFileHead(const QString& path, std::size_t maxBytes)
{
    HANDLE h = CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        fail("cannot open", path);
    }
    std::vector<std::uint8_t> out(maxBytes);
    std::size_t done = 0;
    while (done < maxBytes) {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(maxBytes - done, 1u << 20));
        if (!ReadFile(h, out.data() + done, chunk, &got, nullptr)) {
            CloseHandle(h);
            fail("cannot read", path);
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    CloseHandle(h);
    out.resize(done);
    return out;
}

void renameDurably(const QString& from, const QString& to)
{
    if (!MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        fail("cannot rename", from);
    }
}

void replaceKeeping(const QString& target, const QString& replacement, const QString& keptAs)
{
    // Keep the previous file first, then move the replacement into its place.
    renameDurably(target, keptAs);
    renameDurably(replacement, target);
}

} // namespace korvila
