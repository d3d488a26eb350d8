#pragma once
// The account layer's one failure type: every error of the account client reaches callers as an
// AccountFailure carrying an upper-case code such as "SESSION_REVOKED"; the screens turn codes
// into messages.

#include <stdexcept>
#include <string>

namespace korvila {

class AccountFailure : public std::runtime_error
{
public:
    explicit AccountFailure(std::string code) : std::runtime_error(code), code_(std::move(code)) {}
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

} // namespace korvila
