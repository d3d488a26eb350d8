#pragma once
// The failure of one Win32 step in the Windows core: the step's name and the system error code
// (GetLastError). The Qt adapters turn it into the application's platform failures.

#include <exception>

namespace korvila::win {

class WinError : public std::exception
{
public:
    WinError(const char* step, unsigned long error) : step_(step), error_(error) {}
    const char* what() const noexcept override { return step_; }
    const char* step() const noexcept { return step_; }
    unsigned long error() const noexcept { return error_; }

private:
    const char* step_;
    unsigned long error_;
};

} // namespace korvila::win
