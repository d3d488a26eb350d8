#pragma once
// Helpers of the Windows core tests: a scratch folder, and this executable started again as a
// child process that performs one step (see TestMain.cpp) and reports through its exit code.

#include <cstdint>
#include <string>
#include <vector>

namespace korvila::win::testing {

// Exit codes of the child steps.
inline constexpr unsigned long childDone = 0;
inline constexpr unsigned long childLockHeld = 3;
inline constexpr unsigned long childCrashed = 9; // ended itself with TerminateProcess
inline constexpr unsigned long childFailed = 10;

// A fresh folder under the temporary folder, with a name outside ASCII so every path in the
// tests is a wide one; removed with its files at the end.
class ScratchFolder
{
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// A running child: this executable with "--child" and `arguments`.
class Child
{
public:
    explicit Child(const std::vector<std::wstring>& arguments);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    // True when it ended within `milliseconds`.
    bool waitFor(unsigned long milliseconds);
    unsigned long exitCode() const;

private:
    void* process_ = nullptr;
};

// Runs a child to its end (at most 30 s) and returns its exit code.
unsigned long runChild(const std::vector<std::wstring>& arguments);

std::vector<std::uint8_t> bytesOf(const std::string& text);

// True when the tests run under Wine rather than on Windows itself.
bool underWine();

} // namespace korvila::win::testing
