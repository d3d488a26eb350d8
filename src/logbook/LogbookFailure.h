#pragma once
// The failure of the logbook output: an exception carrying one upper-case code.
//
// Codes: "PRINT_SETTINGS_UNAVAILABLE" (a stored print identity that cannot be read),
// "FONT_UNAVAILABLE" (a font file that cannot be read or parsed), "SESSION_CHANGED" (access to
// the ledger was lost while an action waited), "FILE_WRITE_FAILED", "PRINT_FAILED".

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvila {

class LogbookFailure : public std::runtime_error
{
public:
    explicit LogbookFailure(std::string_view code) : std::runtime_error(std::string(code)), code_(code) {}
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

} // namespace korvila
