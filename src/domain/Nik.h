#pragma once
// The customer's national identity number (NIK): how it is cleaned up when typed and how it
// is shown everywhere (screens, logbook PDF, CSV export).

#include <optional>
#include <string>

namespace korvila {

// Removes every white-space character and requires exactly 16 ASCII digits. None, or text that
// is blank, gives none. Anything else fails with RuleViolation "INVALID_NIK".
std::optional<std::string> normalizeNik(const std::optional<std::string>& text);

// How a NIK is shown: a well-formed one as 6, 6 and 4 digits separated by single blanks; none or
// blank text gives the empty text. Never fails: the ledger reader takes any stored NIK text, so a
// stored NIK that is not 16 digits is shown as it is stored. Input is checked with normalizeNik.
std::string formattedNik(const std::optional<std::string>& text);

} // namespace korvila
