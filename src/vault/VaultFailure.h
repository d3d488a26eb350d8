#pragma once
// The vault's one exception type. code() is the upper-case failure text that screens map to a
// message; what() carries the same text so nothing secret can leak through it.

#include <stdexcept>
#include <string>

namespace korvila {

class VaultFailure : public std::runtime_error
{
public:
    explicit VaultFailure(std::string code) : std::runtime_error(code), code_(std::move(code)) {}
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

} // namespace korvila
