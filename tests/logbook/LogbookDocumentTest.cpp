/*
 * Checks how a logbook document is built from one delivery of a ledger: rows are padded to the
 * delivery's quota, cut into pages of fifteen and numbered across pages. Only live units of that
 * delivery are listed, in order of placement. It also checks stock figures taken from a stock
 * journal, the placeholder text forms, the date and name helpers, and which delivery a logbook
 * first shows.
 */
#include "logbook/LogbookDocument.h"

#include "LogbookFixtures.h"
#include "domain/BookClosing.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace korvila;
using namespace korvila::test;

namespace {

const Day date = day(2026, 1, 5);

// Keeps only the ids, in order, so unit order compares as plain strings.
std::vector<std::string> ids(const std::vector<UnitPtr>& units)
{
    std::vector<std::string> out;
    for (const UnitPtr& u : units)
        out.push_back(u->id());
    return out;
}

// One paging scenario: quota and unit count go in; expected rows, pages, lines per page and the
// last row number carrying a unit come out.
struct PagingCase
{
    std::int64_t quota;
    int units;
    std::int64_t rows;
    std::int64_t pages;
    std::vector<std::int64_t> linesPerPage;
    std::int64_t lastNumberedUnitLine; // 0: no unit
};

class LogbookPaging : public ::testing::TestWithParam<PagingCase>
{
};

// Rows are the larger of quota and unit count, and pages are that count divided by fifteen,
// rounded up. Quota 20 with 3 units gives 20 rows, pages of 15 and 5, units on rows 1 to 3 and
// empty rows 4 to 20. Row n shows units()[n-1].
TEST_P(LogbookPaging, padsToQuotaAndCutsIntoPagesOfFifteen)
{
    const PagingCase& c = GetParam();
    const LedgerPtr ledger = makeLedger({{"s1", date, c.quota}}, sampleUnits(c.units, date));
    const LogbookDocument doc(PrintIdentity(), ledger, ledger->schedules()[0]);
    EXPECT_EQ(doc.rowCount(), c.rows);
    ASSERT_EQ(doc.pageCount(), c.pages);
    std::int64_t expectedNumber = 1;
    for (std::int64_t p = 0; p < doc.pageCount(); ++p) {
        const auto rows = doc.pageRows(p);
        ASSERT_EQ(static_cast<std::int64_t>(rows.size()), c.linesPerPage[static_cast<std::size_t>(p)]) << p;
        for (const LogbookRow& row : rows) {
            EXPECT_EQ(row.number, expectedNumber);
            EXPECT_EQ(row.unit != nullptr, row.number <= c.lastNumberedUnitLine) << row.number;
            if (row.unit) {
                EXPECT_EQ(row.unit, doc.units()[static_cast<std::size_t>(row.number - 1)]);
            }
            ++expectedNumber;
        }
    }
    // Page indices outside 0 to pageCount()-1, at either end, throw std::out_of_range.
    EXPECT_THROW(doc.pageRows(doc.pageCount()), std::out_of_range);
    EXPECT_THROW(doc.pageRows(-1), std::out_of_range);
}

// The first case shows that quota 1 with no units still prints one empty line; the last shows that
// units beyond the quota are all listed, not cut.
INSTANTIATE_TEST_SUITE_P(Cases, LogbookPaging,
                         ::testing::Values(PagingCase{1, 0, 1, 1, {1}, 0},          // one empty line
                                           PagingCase{15, 15, 15, 1, {15}, 15},     // exactly one page
                                           PagingCase{16, 2, 16, 2, {15, 1}, 2},    // line 16 on page 2
                                           PagingCase{20, 3, 20, 2, {15, 5}, 3},    // empty lines 4-20
                                           PagingCase{30, 30, 30, 2, {15, 15}, 30}, // two full pages
                                           PagingCase{15, 17, 17, 2, {15, 2}, 17}   // units beyond quota
                                           ));

TEST(LogbookDocument, stockFiguresComeFromTheJournalOnceTheDeliveryIsReceived)
{
    const LedgerPtr plain = makeLedger({{"s1", date, 10}, {"s2", day(2026, 1, 12), 10}}, {});
    const LedgerPtr kept = withJournal(plain, stockJournal(date, 8));
    // Closing the books folded the receipt into the opening and left a receipt without counts:
    // neither figure is known any more.
    const LedgerPtr folded = withJournal(
        plain, BookClosing::compactJournal(stockJournal(date, 8), 5, [](std::string_view) { return true; }));
    // Each case names the ledger, which schedule to print, and the expected opening stock and
    // received amount; without a journal, or before the receipt, both stay unknown.
    const struct
    {
        const char* name;
        LedgerPtr ledger;
        std::size_t schedule;
        std::optional<std::int64_t> opening;
        std::optional<std::int64_t> received;
    } cases[] = {
        {"no journal", plain, 0, std::nullopt, std::nullopt},
        {"received short", kept, 0, 17, 8},
        {"not received yet", kept, 1, std::nullopt, std::nullopt},
        {"receipt folded at the cut", folded, 0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const LogbookDocument doc(PrintIdentity(), c.ledger, c.ledger->schedules()[c.schedule]);
        EXPECT_EQ(doc.openingStock(), c.opening) << c.name;
        EXPECT_EQ(doc.received(), c.received) << c.name;
    }
}

TEST(LogbookDocument, keepsLiveUnitsOfTheScheduleInOrderOfPlacement)
{
    const Instant early = at(date, 1);
    const Instant tie = at(date, 2);
    // The cancelled unit, the carried-out one and the one on s2 are left out. "undated" has no
    // order time and comes first. picked and movedIn share the early time and keep ledger order.
    // movedIn counts for s1 by its current schedule.
    const LedgerPtr ledger = makeLedger(
        {{"s1", date, 10}, {"s2", day(2026, 1, 12), 10}},
        {
            {.id = "late", .name = "A", .orderedAt = at(date, 9)},
            {.id = "tieFirst", .name = "B", .orderedAt = tie},
            {.id = "cancelled", .name = "C", .orderedAt = early, .cancelled = true},
            {.id = "undated", .name = "D"},
            {.id = "carried", .name = "E", .orderedAt = early, .carriedOut = true},
            {.id = "other", .name = "F", .schedule = "s2", .orderedAt = early},
            {.id = "tieSecond", .name = "G", .orderedAt = tie},
            {.id = "picked", .name = "H", .orderedAt = early, .pickedUp = true},
            {.id = "movedIn", .name = "I", .schedule = "s1", .orderedAt = early, .originalSchedule = "s2"},
        });
    const LogbookDocument doc(PrintIdentity(), ledger, ledger->schedules()[0]);
    EXPECT_EQ(ids(doc.units()),
              (std::vector<std::string>{"undated", "picked", "movedIn", "tieFirst", "tieSecond", "late"}));
}

TEST(LogbookDocument, tiesFollowLedgerOrderWhateverTheSortDoes)
{
    // Many equal instants: an unstable sort would shuffle them without the position tie-break.
    std::vector<UnitSpec> units;
    // Even units are at hour 0 and odd ones at hour 1, so the expected order is the evens, then
    // the odds, each in ledger order.
    for (int i = 0; i < 200; ++i)
        units.push_back({.id = "u" + std::to_string(i), .name = "X", .orderedAt = at(date, i % 2)});
    const LedgerPtr ledger = makeLedger({{"s1", date, 1}}, units);
    const LogbookDocument doc(PrintIdentity(), ledger, ledger->schedules()[0]);
    std::vector<std::string> expected;
    for (int parity : {0, 1})
        for (int i = parity; i < 200; i += 2)
            expected.push_back("u" + std::to_string(i));
    EXPECT_EQ(ids(doc.units()), expected);
}

TEST(LogbookDocument, textFormsShowNothingPrivate)
{
    const PrintIdentity identity("Pangkalan Rahasia", "REG", "Jl. X", "Agen");
    const LedgerPtr ledger =
        makeLedger({{"s1", date, 1}}, {{.id = "u", .name = "Siti", .nik = "3201234567890123"}});
    const LogbookDocument doc(identity, ledger, ledger->schedules()[0]);
    std::ostringstream out;
    // Streaming either the document or the identity prints only a placeholder, so neither the
    // unit's name and NIK nor the identity fields appear in streamed text.
    out << doc << ' ' << identity;
    EXPECT_EQ(out.str(), "LogbookDocument(<private>) PrintIdentity(<private>)");
}

TEST(LogbookDocument, calendarDateAndNames)
{
    EXPECT_EQ(calendarDate(day(2026, 1, 5)), "2026-01-05");
    // Years below 1000 are zero-padded to four digits.
    EXPECT_EQ(calendarDate(day(999, 12, 31)), "0999-12-31");
    // logbookName trims surrounding whitespace, tab included, and upper-cases with full case
    // mapping, so ß becomes SS.
    EXPECT_EQ(logbookName("  siti aminah\t"), "SITI AMINAH");
    EXPECT_EQ(logbookName("straße ñandú"), "STRASSE ÑANDÚ");
}

TEST(LogbookDocument, firstShownDeliveryIsTodaysOrTheNearestComingOrTheLastPast)
{
    // The 15th was moved away (closed); the 19th is listed before the 12th, as a ledger may.
    const std::vector<SchedulePtr> schedules{
        std::make_shared<const Schedule>("s05", day(2026, 1, 5), 10, false),
        std::make_shared<const Schedule>("s19", day(2026, 1, 19), 10, false),
        std::make_shared<const Schedule>("s12", day(2026, 1, 12), 10, false),
        std::make_shared<const Schedule>("c15", day(2026, 1, 15), 10, true)};
    const std::vector<SchedulePtr> allClosed{
        std::make_shared<const Schedule>("c05", day(2026, 1, 5), 10, true),
        std::make_shared<const Schedule>("c15", day(2026, 1, 15), 10, true)};
    // Expected choice: a delivery on today, otherwise the nearest coming one that is not closed,
    // otherwise the latest past one. Dates decide, not list order: after every date, s19 wins over
    // s12, which is listed later. With only closed deliveries, the same date rule picks among
    // them.
    const struct
    {
        const char* name;
        const std::vector<SchedulePtr>& schedules;
        Day today;
        std::string expected;
    } cases[] = {
        {"a delivery today", schedules, day(2026, 1, 12), "s12"},
        {"the nearest coming one", schedules, day(2026, 1, 6), "s12"},
        {"a closed delivery is passed over", schedules, day(2026, 1, 13), "s19"},
        {"before every delivery", schedules, day(2025, 12, 30), "s05"},
        {"none coming: the last past one", schedules, day(2026, 2, 1), "s19"},
        {"only closed ones: still the nearest coming", allClosed, day(2026, 1, 6), "c15"},
        {"only closed ones, all past", allClosed, day(2026, 2, 1), "c15"},
    };
    for (const auto& c : cases) {
        const SchedulePtr chosen = initialLogbookSchedule(c.schedules, c.today);
        ASSERT_NE(chosen, nullptr) << c.name;
        EXPECT_EQ(chosen->id(), c.expected) << c.name;
    }
    // An empty list gives nullptr.
    EXPECT_EQ(initialLogbookSchedule({}, day(2026, 1, 5)), nullptr);
}

} // namespace
