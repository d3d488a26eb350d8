#pragma once
// The two exports of the whole ledger: every order unit as CSV, and the ledger document as
// pretty-printed JSON. Pure computations; the caller writes the UTF-8 text to a file.

#include "domain/Ledger.h"

#include <string>
#include <string_view>

namespace korvila {

inline constexpr std::string_view ordersCsvFileName = "Korvila-Pesanan.csv";
inline constexpr std::string_view ledgerJsonFileName = "Korvila-Data.json";

// One header row and one row per unit in ledger order (cancelled, carried-out and picked-up
// units included), 14 quoted columns, rows ending in CR LF, the text starting with U+FEFF.
// A unit naming a missing schedule fails with RuleViolation "SCHEDULE_NOT_FOUND", a malformed
// stored NIK with "INVALID_NIK"; no partial text is produced.
std::string exportOrdersCsv(const Ledger& ledger);

// One quoted CSV cell. A value that a spreadsheet would read as a formula (optional leading
// white space or control characters, then "=", "+", "@" or "-") gets a leading apostrophe, as
// does any non-empty value when `forceText` is set; double quotes are doubled.
std::string csvCell(std::string_view value, bool forceText = false);

// {"format": "korvila-owner-export", "version": 1, "ledger": <ledger document>}, pretty-printed
// with two-space indentation and no line feed after the final brace.
std::string exportLedgerJson(const Ledger& ledger);

} // namespace korvila
