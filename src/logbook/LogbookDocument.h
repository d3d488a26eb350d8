#pragma once
// The printable logbook of one delivery schedule: the live units booked on it in the order they
// were placed, padded with empty lines up to the schedule's quota, cut into pages of 15 lines.

#include "domain/Ledger.h"
#include "logbook/PrintIdentity.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvila {

// One line of a page. `number` counts over the whole document (the first line of page 2 is 16);
// `unit` is null on an empty line.
struct LogbookRow
{
    std::int64_t number = 0;
    UnitPtr unit;
};

class LogbookDocument
{
public:
    static constexpr std::int64_t linesPerPage = 15;

    // Keeps the schedule's units that are neither cancelled nor carried out, sorted by
    // `orderedAt` (none counts as 1970-01-01T00:00:00Z), ties in ledger order. The schedule
    // must belong to the ledger.
    LogbookDocument(PrintIdentity identity, LedgerPtr ledger, SchedulePtr schedule);

    const PrintIdentity& identity() const { return identity_; }
    const LedgerPtr& ledger() const { return ledger_; }
    const Schedule& schedule() const { return *schedule_; }
    const std::vector<UnitPtr>& units() const { return units_; }

    // From the cylinder journal, when the ledger keeps one and it holds the receipt of this
    // delivery: the base's own full cylinders just before the receipt ("Stok Awal") and the
    // number received ("Penerimaan"). None otherwise (a receipt without counts, left when the
    // journal was folded, included): the printed boxes stay blank for the pen.
    const std::optional<std::int64_t>& openingStock() const { return openingStock_; }
    const std::optional<std::int64_t>& received() const { return received_; }

    // The larger of the quota and the number of units; at least 1 since a quota is.
    std::int64_t rowCount() const;
    std::int64_t pageCount() const;
    // The lines of the 0-based page; std::out_of_range outside 0 … pageCount() − 1.
    std::vector<LogbookRow> pageRows(std::int64_t page) const;

    // Shows nothing of names, identity numbers or the base (for logs and diagnostics).
    std::string toString() const { return "LogbookDocument(<private>)"; }

private:
    PrintIdentity identity_;
    LedgerPtr ledger_;
    SchedulePtr schedule_;
    std::vector<UnitPtr> units_;
    std::optional<std::int64_t> openingStock_;
    std::optional<std::int64_t> received_;
};

std::ostream& operator<<(std::ostream& out, const LogbookDocument& document);

// A buyer's name as the logbook and the CSV show it: trimmed and upper-cased (full Unicode
// case mapping, so "ß" becomes "SS").
std::string logbookName(std::string_view displayName);

// YYYY-MM-DD of the day, no time-zone conversion (the PDF file name uses it).
std::string calendarDate(Day date);

// The delivery whose logbook the print page shows first: today's, or else the nearest coming
// one, or when none is coming the last past one. Open deliveries are preferred over closed
// ones (a closed delivery was moved away and has nothing left to print); among deliveries on
// the same day the first in the list wins. Null when there are none.
SchedulePtr initialLogbookSchedule(const std::vector<SchedulePtr>& schedules, Day today);

} // namespace korvila
