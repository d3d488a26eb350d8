#pragma once
// Archived months on the print and export page: how a month is named, the ledger its logbook is
// built from, the file names of its exports and the messages of a failed read.

#include "domain/Ledger.h"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace korvila {

// The export choice that reads the live ledger and every archive.
inline constexpr std::string_view everythingScope = "*";

// "Maret 2026" for "2026_03" (Indonesian month names); any other text unchanged.
QString periodLabel(std::string_view period);
// "Maret 2026 · arsip": an archived month in a drop-down.
QString archivedMonthText(std::string_view period);

// What the logbook of an archived month is built from.
struct ArchivedMonthView
{
    // The archive joined with the live ledger by id (a unit of the month that stayed live
    // counts once, the live copy winning), without a cylinder journal: the live journal is
    // folded at the cut and cannot give the stock of an archived delivery.
    LedgerPtr ledger;
    // The month's own deliveries, latest first.
    std::vector<SchedulePtr> schedules;
};
ArchivedMonthView archivedMonthView(const Ledger& live, const LedgerPtr& archive, std::string_view period);

// An export file name for one archived month or for everything: "Korvila-Pesanan.csv" with the
// scope "2026_03" gives "Korvila-Pesanan-2026-03.csv", with everythingScope "Korvila-Pesanan-Semua.csv".
QString scopedFileName(std::string_view fileName, std::string_view scope);

// Why an archived month could not be opened for its logbook, why the list of archived months
// could not be read, and why an export that needs archives wrote nothing; by the code of the read.
QString archiveOpenMessage(std::string_view code);
QString archiveListMessage(std::string_view code);
QString archiveExportMessage(std::string_view code);

} // namespace korvila
