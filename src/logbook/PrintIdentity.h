#pragma once
// The base's identity printed in the logbook header: name, registration number, address and
// supplying agent. Four texts, none optional (unknown is the empty text).

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace korvila {

class PrintIdentity
{
public:
    // Longest inputs the print page accepts, in characters.
    static constexpr int maxNameLength = 120;
    static constexpr int maxRegistrationLength = 80;
    static constexpr int maxAddressLength = 240;
    static constexpr int maxSupplierLength = 120;

    PrintIdentity() = default;
    PrintIdentity(std::string name, std::string registration, std::string address, std::string supplier);

    const std::string& name() const { return name_; }
    const std::string& registration() const { return registration_; }
    const std::string& address() const { return address_; }
    const std::string& supplier() const { return supplier_; }

    // {"name":…,"registration":…,"address":…,"supplier":…}, compact, keys in this order.
    std::string toJson() const;
    // Missing keys become empty texts; a text that is not a JSON object, or a known key whose
    // value is not a string, fails with LogbookFailure "PRINT_SETTINGS_UNAVAILABLE".
    static PrintIdentity fromJson(std::string_view text);

    // Shows nothing of the identity (for logs and diagnostics).
    std::string toString() const { return "PrintIdentity(<private>)"; }

    bool operator==(const PrintIdentity&) const = default;

private:
    std::string name_;
    std::string registration_;
    std::string address_;
    std::string supplier_;
};

// Prints the private text form (also what test failures show).
std::ostream& operator<<(std::ostream& out, const PrintIdentity& identity);

} // namespace korvila
