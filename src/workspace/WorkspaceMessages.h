#pragma once
// The texts every workspace screen shares: the user messages of failure codes and the two date
// forms (a schedule's calendar date and an instant in the base's local time, WITA).

#include "domain/Ledger.h"
#include "domain/Time.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvila {

// The message for a failure code of an order, schedule or ledger operation.
QString orderMessage(std::string_view code);
// The message shown instead of an archived month that could not be read.
QString archiveMessage(std::string_view code);
// The message for a failure code of the cylinder stock.
QString cylinderMessage(std::string_view code);
// "7/3/2026": day and month without leading zeros, from the date's own calendar fields.
QString scheduleDate(Day date);
// The date of the ledger's schedule `scheduleId` as scheduleDate shows it; "—" when the ledger has
// no such schedule.
QString scheduleDateOf(const Ledger& ledger, const std::string& scheduleId);
// "7/3/2026 09:05 WITA" (the instant in UTC+08:00); "Tidak tercatat" without an instant.
QString eventDate(const std::optional<Instant>& instant);
// "Maret 2026" for "2026_03"; any text that is not "<year>_<month 1..12>" unchanged.
QString monthLabel(const QString& period);

// The number of a count or quota field: the text without surrounding blanks is a whole number
// written with the digits 0-9 only (no sign, no separators) and lies in [min, max]; none
// otherwise, an empty text included. Each field passes its own range (a quota starts at 1, a
// stock count at 0).
inline constexpr std::int64_t maxFieldNumber = 999'999'999;
std::optional<std::int64_t> wholeNumber(const QString& text, std::int64_t min,
                                        std::int64_t max = maxFieldNumber);

// What keeps "Tambah pesanan" disabled for the selected schedule.
struct AddOrdersBlock
{
    bool busy = false;
    bool pending = false;
    bool conflict = false;
    bool scheduleClosed = false;
    bool schedulePast = false;
    bool laterPeriod = false;
};
// The short line shown beside a disabled "Tambah pesanan"; empty when nothing blocks it.
QString addOrdersReason(const AddOrdersBlock& block);

// ---- closing the books: the archiving run's texts ----
// The message for a failure code of the archiving run (its own codes, then orderMessage).
QString archivingMessage(std::string_view code);
// The progress line of a run: "Menutup buku Maret 2026… (1 dari 3)".
QString archivingProgress(const std::string& period, int index, int total);
// The line after a run: how many months moved, or where and why it stopped (`code` not empty).
QString archivingResult(int months, const std::string& code, const std::string& period);
// The confirmation of the manual run for the closed months `periods` (oldest first, not empty).
QString archivingQuestion(const std::vector<std::string>& periods);

} // namespace korvila
