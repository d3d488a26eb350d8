#pragma once
// The customer's national identity number (NIK): how it is cleaned up when typed and how it
// is shown everywhere (screens, logbook PDF, CSV export).

#include <optional>
#include <string>

namespace korvila {

// Removes every white-space character and requires exactly 16 ASCII digits. None, or text that
// is blank, gives none. Anything else fails with RuleViolation "INVALID_NIK".
std::optional<std::string> normalizeNik(const std::optional<std::string>& text);

// The normalised NIK as 6, 6 and 4 digits separated by single blanks; none gives the empty text.
// Malformed text fails with "INVALID_NIK" like normalizeNik.
std::string formattedNik(const std::optional<std::string>& text);

} // namespace korvila
