/*
 * Implements the test helpers: a scratch folder under the temporary path, this executable started
 * again with "--child" and its arguments, and small utilities. Child holds only the process
 * handle; waitFor, exitCode and the destructor all act on it, and the destructor ends a child that
 * is still running. runChild builds a Child, waits at most 30 s and reads its exit code.
 */
#include "WinTestSupport.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <stdexcept>
#include <windows.h>

namespace korvila::win::testing {

ScratchFolder::ScratchFolder()
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    // A result above MAX_PATH is the size the path would need, so the buffer holds no usable path.
    if (n == 0 || n > MAX_PATH) {
        throw std::runtime_error("no temporary folder");
    }
    // The process id and the tick count keep the folders of test runs apart.
    path_ = std::wstring(temp) + L"korvila-tes\u0165-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
    if (!CreateDirectoryW(path_.c_str(), nullptr)) {
        throw std::runtime_error("scratch folder not created");
    }
}

ScratchFolder::~ScratchFolder()
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Only files directly inside are deleted; a subfolder would keep RemoveDirectoryW from
            // removing the folder.
            if (name != L"." && name != L"..") {
                DeleteFileW(file(name).c_str());
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(path_.c_str());
}

Child::Child(const std::vector<std::wstring>& arguments)
{
    wchar_t self[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    // On truncation GetModuleFileNameW returns the buffer size, MAX_PATH + 1, which this check
    // catches.
    if (n == 0 || n > MAX_PATH) {
        throw std::runtime_error("own path unknown");
    }
    // Arguments are quoted; none of the tests' arguments holds a quote.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --child";
    for (const std::wstring& argument : arguments) {
        commandLine += L" \"" + argument + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's writable buffer.
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        throw std::runtime_error("child not started");
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
}

Child::~Child()
{
    // The child is terminated with childFailed and awaited, so the handle is closed only after it
    // has ended.
    if (!waitFor(0)) {
        TerminateProcess(process_, childFailed);
        WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
}

bool Child::waitFor(unsigned long milliseconds)
{
    // A timeout and a failed wait both give false.
    return WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
}

unsigned long Child::exitCode() const
{
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

unsigned long runChild(const std::vector<std::wstring>& arguments)
{
    Child child(arguments);
    if (!child.waitFor(30000)) {
        // STILL_ACTIVE matches none of the child exit codes, so a hung child fails the caller's
        // comparison; the Child destructor then terminates it.
        return STILL_ACTIVE;
    }
    return child.exitCode();
}

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool underWine()
{
    // Wine's ntdll exports wine_get_version; Windows' does not.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace korvila::win::testing
