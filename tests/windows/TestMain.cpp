// The test runner, and the steps a test can ask of a child process ("--child <step> ..."):
//   lock-try <path>                 exit 0 when the lock was free, childLockHeld when held
//   lock-wait <path>                waits for the lock, then exits 0
//   lock-crash <path>               takes the lock and ends itself abruptly holding it
//   replace-crash <target> <replacement> <kept> <content> <written|kept|replaced>
//                                   writes the replacement, replaces the target keeping it, and
//                                   ends itself abruptly after the named step
#include "WinTestSupport.h"
#include "platform/win/DurableFiles.h"
#include "platform/win/FileLocking.h"
#include "platform/win/WinError.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace korvila::win;
using namespace korvila::win::testing;

namespace {

[[noreturn]] void crash()
{
    TerminateProcess(GetCurrentProcess(), childCrashed);
    ExitProcess(childFailed); // not reached
}

unsigned long childStep(const std::vector<std::wstring>& a)
{
    if (a.size() == 2 && a[0] == L"lock-try") {
        void* handle = lockFileExclusively(a[1], LockWait::failIfHeld);
        if (!handle) {
            return childLockHeld;
        }
        unlockFile(handle);
        return childDone;
    }
    if (a.size() == 2 && a[0] == L"lock-wait") {
        unlockFile(lockFileExclusively(a[1], LockWait::untilFree));
        return childDone;
    }
    if (a.size() == 2 && a[0] == L"lock-crash") {
        lockFileExclusively(a[1], LockWait::untilFree);
        crash();
    }
    if (a.size() == 6 && a[0] == L"replace-crash") {
        const std::string content(a[4].begin(), a[4].end()); // ASCII only
        writeNewFileDurably(a[2], bytesOf(content));
        if (a[5] == L"written") {
            crash();
        }
        const ReplaceStep crashAfter = a[5] == L"kept" ? ReplaceStep::previousKept : ReplaceStep::replaced;
        replaceKeeping(a[1], a[2], a[3], [crashAfter](ReplaceStep step) {
            if (step == crashAfter) {
                crash();
            }
        });
        return childDone;
    }
    return childFailed;
}

} // namespace

int main(int argc, char** argv)
{
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv && wargc >= 2 && std::wstring(wargv[1]) == L"--child") {
        const std::vector<std::wstring> arguments(wargv + 2, wargv + wargc);
        LocalFree(wargv);
        try {
            return static_cast<int>(childStep(arguments));
        } catch (const WinError&) {
            // The step failed: the parent sees childFailed and reports it.
            return static_cast<int>(childFailed);
        }
    }
    LocalFree(wargv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
