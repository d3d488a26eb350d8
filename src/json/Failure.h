#pragma once
// The one base of every failure in Korvila: an exception carrying one upper-case code such as
// "REVISION_CONFLICT". what() is the code and nothing else, so a failure that reaches a log or a
// message box can never carry a key, a token or personal data. Each module names its codes and
// the predicates over them in its own codes header; screens turn codes into messages.
//
// Plain C++ (no Qt): the domain, the JSON layer and the service use it too.

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvila {

class Failure : public std::runtime_error
{
public:
    explicit Failure(std::string_view code) : std::runtime_error(std::string(code)), code_(code) {}
    const std::string& code() const noexcept { return code_; }

private:
    std::string code_;
};

} // namespace korvila
