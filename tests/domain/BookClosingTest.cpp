// Closing the books: which months close, what the cut archives and what references keep live,
// the journal compaction (balance and claims unchanged), the merge for reading and the re-run
// after a lost live commit. Every ledger the cut makes must read back through the codec.
#include "domain/BookClosing.h"

#include "ModelTestSupport.h"
#include "domain/LedgerCodec.h"
#include "domain/testing/LedgerGenerator.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace korvila {
namespace {

using test::at;
using test::day;
using M = CylinderMovement::Fields;

SchedulePtr schedule(std::string id, Day date, std::vector<std::string> sources = {})
{
    return std::make_shared<const Schedule>(std::move(id), date, 10, false, std::move(sources));
}

// A unit on `scheduleId`; `fate` is "picked", "cancelled" or "open".
UnitPtr unit(std::string id, std::string scheduleId, std::string_view fate, OrderUnit::Fields extra = {})
{
    OrderUnit::Fields f = std::move(extra);
    f.id = std::move(id);
    f.customerId = f.customerId.empty() ? "c1" : f.customerId;
    f.customerName = f.displayName = "SITI";
    f.batchId = "b-" + f.id;
    f.scheduleId = scheduleId;
    if (f.originalScheduleId.empty())
        f.originalScheduleId = scheduleId;
    f.orderedAt = at("2025-01-02T01:00:00.000Z");
    f.pickedUp = fate == "picked";
    f.paid = f.pickedUp;
    f.cancelled = fate == "cancelled";
    if (f.pickedUp)
        f.pickedUpAt = at("2025-04-01T01:00:00.000Z");
    return std::make_shared<const OrderUnit>(std::move(f));
}

CylinderMovement move(std::string id, std::string_view kind, std::string_view when, M counts)
{
    counts.id = std::move(id);
    counts.kind = std::string(kind);
    counts.reason = "Catatan";
    counts.at = at(when);
    return CylinderMovement(std::move(counts));
}

// Two closed months that point into each other, an open month and a legacy carry:
//   January  j1: a picked, b cancelled, g carried out to h (legacy);  j2: d picked late (deposit)
//   February f1: c picked, carried there from j1;                    f2: delivery moved in from j2
//   March    m1: e open with a deposit held; h open, carried from g
LedgerPtr books()
{
    const std::vector<CylinderMovement> journal = {
        move("open", "opening", "2025-01-01T00:00:00.000Z", {.ownFull = 50, .ownEmpty = 10, .assets = 60}),
        move("dep-d", "deposit", "2025-01-05T00:00:00.000Z", {.customerEmpty = 1, .claims = {{"d", false}}}),
        move("rec-j1", "receipt", "2025-01-10T00:00:00.000Z",
             {.ownFull = 1, .ownEmpty = -1, .scheduleId = "j1"}),
        move("pick-a", "pickup", "2025-01-11T00:00:00.000Z", {.ownFull = -1, .ownEmpty = 1}),
        move("pick-d", "pickup", "2025-02-03T00:00:00.000Z",
             {.ownFull = -1, .ownEmpty = 1, .customerEmpty = -1, .claims = {{"d", std::nullopt}}}),
        move("rec-f1", "receipt", "2025-02-07T00:00:00.000Z",
             {.ownFull = 1, .ownEmpty = -1, .scheduleId = "f1"}),
        move("dep-e", "deposit", "2025-03-01T00:00:00.000Z", {.customerEmpty = 1, .claims = {{"e", false}}}),
    };
    const std::vector<ScheduleTransfer> carried = {
        ScheduleTransfer("j1", "f1", at("2025-01-31T01:00:00.000Z"), TransferKind::carry)};
    return Ledger::create(
        {.currentPeriod = "2025_03",
         .customers = {std::make_shared<const Customer>("c1", "SITI"),
                       std::make_shared<const Customer>("c2", "BUDI")},
         .inventory = CylinderInventory(journal),
         .revision = 12,
         .schedules = {schedule("j1", day(2025, 1, 10)), schedule("j2", day(2025, 1, 24)),
                       schedule("f1", day(2025, 2, 7)), schedule("f2", day(2025, 2, 21), {"j2"}),
                       schedule("m1", day(2025, 3, 7))},
         .units = {
             unit("a", "j1", "picked"), unit("b", "j1", "cancelled"),
             unit("g", "j1", "open", {.carriedToId = "h", .carriedOut = true}),
             unit("d", "j2", "picked", {.customerId = "c2", .deposited = true}),
             unit("c", "f1", "picked",
                  {.originalScheduleId = "j1", .pickupAllocationScheduleId = "f1", .transfers = carried}),
             unit("e", "m1", "open", {.deposited = true}), unit("h", "m1", "open", {.originId = "g"})}});
}

std::set<std::string> unitIds(const Ledger& l)
{
    std::set<std::string> ids;
    for (const UnitPtr& u : l.units())
        ids.insert(u->id());
    return ids;
}

std::set<std::string> scheduleIds(const Ledger& l)
{
    std::set<std::string> ids;
    for (const SchedulePtr& s : l.schedules())
        ids.insert(s->id());
    return ids;
}

// The ledger reads back from its own document, equal in every field.
void expectReadsBack(const Ledger& l)
{
    const std::string text = LedgerCodec::toDocument(l);
    LedgerPtr back;
    ASSERT_NO_THROW(back = LedgerCodec::fromDocument(text)) << text.substr(0, 400);
    EXPECT_TRUE(*back == l);
}

void expectSameStock(const CylinderInventory& a, const CylinderInventory& b)
{
    const CylinderBalance& x = a.balance();
    const CylinderBalance& y = b.balance();
    EXPECT_EQ(x.ownFull(), y.ownFull());
    EXPECT_EQ(x.ownEmpty(), y.ownEmpty());
    EXPECT_EQ(x.customerFull(), y.customerFull());
    EXPECT_EQ(x.customerEmpty(), y.customerEmpty());
    EXPECT_EQ(x.assets(), y.assets());
    EXPECT_EQ(x.claims(), y.claims()); // order included: receipts and returns pick by it
}

TEST(BookClosing, WhichMonthsAreClosed)
{
    const LedgerPtr l = books();
    EXPECT_EQ(BookClosing::previousPeriod(day(2025, 4, 15)), "2025_03");
    EXPECT_EQ(BookClosing::previousPeriod(day(2025, 1, 1)), "2024_12");

    struct Case
    {
        Day today;
        std::vector<std::string> closed;
    };
    const Case cases[] = {
        {day(2025, 4, 15), {"2025_01", "2025_02"}},
        {day(2025, 3, 31), {"2025_01"}}, // February is the previous month
        {day(2025, 2, 28), {}},
        {day(2025, 9, 1), {"2025_01", "2025_02"}}, // March is open (e, h) and the current period
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookClosing::closedPeriods(*l, c.today), c.closed) << formatDate(c.today);
    EXPECT_FALSE(BookClosing::isClosed(*l, "2025_03", day(2025, 9, 1)));
    EXPECT_FALSE(BookClosing::isClosed(*l, "2025-01", day(2025, 9, 1)));

    // A settled unit that still holds a claim (a legacy carried-out deposit) keeps its month open.
    const LedgerPtr held =
        l->next({.inventory = l->inventory()->append(move("dep-g", "deposit", "2025-03-02T00:00:00.000Z",
                                                          {.customerEmpty = 1, .claims = {{"g", false}}}))});
    EXPECT_EQ(BookClosing::closedPeriods(*held, day(2025, 4, 15)), std::vector<std::string>{"2025_02"});
    EXPECT_CODE(BookClosing::splitForArchive(*held, 13, "2025_01", day(2025, 4, 15)),
                codes::PERIOD_NOT_CLOSED);
    EXPECT_CODE(BookClosing::splitForArchive(*l, 11, "2025_01", day(2025, 4, 15)), codes::REVISION_CONFLICT);
}

TEST(BookClosing, CutKeepsLiveWhatLiveUnitsAndSchedulesName)
{
    const LedgerPtr l = books();
    const Day today = day(2025, 4, 15);

    const ArchiveCut jan = BookClosing::splitForArchive(*l, 12, "2025_01", today);
    // g stays with its legacy successor h; j1 is named by c, j2 by f2's delivery sources.
    EXPECT_EQ(unitIds(*jan.archive), (std::set<std::string>{"a", "b", "d"}));
    EXPECT_EQ(unitIds(*jan.live), (std::set<std::string>{"c", "e", "g", "h"}));
    EXPECT_EQ(scheduleIds(*jan.live), scheduleIds(*l));
    EXPECT_EQ(scheduleIds(*jan.archive), (std::set<std::string>{"j1", "j2"})); // copies it needs
    EXPECT_EQ(jan.archive->customers().size(), 2u);
    EXPECT_EQ(jan.live->customers().size(), 2u); // customers always stay live
    EXPECT_EQ(jan.archive->currentPeriod(), "2025_01");
    EXPECT_EQ(jan.archive->revision(), 1);
    EXPECT_EQ(jan.live->revision(), 13);
    EXPECT_EQ((std::array{jan.archivedUnits, jan.keptUnits, jan.archivedSchedules, jan.keptSchedules}),
              (std::array<std::size_t, 4>{3, 1, 0, 2}));
    EXPECT_TRUE(jan.moved());

    // February takes c, f1 and f2, and with them the January schedules nothing live names now.
    const ArchiveCut feb = BookClosing::splitForArchive(*jan.live, 13, "2025_02", today);
    EXPECT_EQ(unitIds(*feb.archive), std::set<std::string>{"c"});
    EXPECT_EQ(scheduleIds(*feb.archive), (std::set<std::string>{"f1", "f2", "j1", "j2"}));
    EXPECT_EQ(scheduleIds(*feb.live), (std::set<std::string>{"j1", "m1"})); // g still names j1
    EXPECT_EQ(unitIds(*feb.live), (std::set<std::string>{"e", "g", "h"}));

    // What is left of a cut month stays closed, but a cut would take nothing more from it.
    EXPECT_EQ(BookClosing::archivablePeriods(*l, today), (std::vector<std::string>{"2025_01", "2025_02"}));
    EXPECT_EQ(BookClosing::closedPeriods(*jan.live, today), (std::vector<std::string>{"2025_01", "2025_02"}));
    EXPECT_EQ(BookClosing::archivablePeriods(*jan.live, today), std::vector<std::string>{"2025_02"});
    EXPECT_EQ(BookClosing::closedPeriods(*feb.live, today), std::vector<std::string>{"2025_01"});
    EXPECT_TRUE(BookClosing::archivablePeriods(*feb.live, today).empty());
    EXPECT_FALSE(BookClosing::splitForArchive(*feb.live, 14, "2025_01", today).moved());

    for (const LedgerPtr& x : {jan.archive, jan.live, feb.archive, feb.live})
        expectReadsBack(*x);
    expectSameStock(*feb.live->inventory(), *l->inventory());
}

TEST(BookClosing, CutCompactsTheJournalAndKeepsLiveReceipts)
{
    const LedgerPtr l = books();
    const ArchiveCut jan = BookClosing::splitForArchive(*l, 12, "2025_01", day(2025, 4, 15));
    // Everything up to d's late pickup folds; j1 stays live, so its receipt stays as a marker.
    EXPECT_EQ(jan.compactedEntries, 5u);
    const CylinderInventory& j = *jan.live->inventory();
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j.movement(0)->id(), "open");
    EXPECT_EQ(j.movement(0)->kind(), "opening");
    EXPECT_EQ(j.movement(0)->ownFull(), 49);
    EXPECT_EQ(j.movement(0)->ownEmpty(), 11);
    EXPECT_EQ(j.movement(0)->customerEmpty(), 0);
    EXPECT_EQ(j.movement(1)->id(), "rec-j1");
    EXPECT_EQ(j.movement(1)->ownFull(), 0);
    EXPECT_TRUE(j.hasReceipt("j1"));
    EXPECT_TRUE(j.hasReceipt("f1"));
    expectSameStock(j, *l->inventory());

    const ArchiveCut feb = BookClosing::splitForArchive(*jan.live, 13, "2025_02", day(2025, 4, 15));
    const CylinderInventory& f = *feb.live->inventory();
    // f1 left with February, so its receipt folds away; g still names j1, so j1's stays.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f.movement(1)->id(), "rec-j1");
    EXPECT_EQ(f.movement(2)->id(), "dep-e");
    EXPECT_FALSE(f.hasReceipt("f1"));
    expectSameStock(f, *l->inventory());
    // The next return behaves as on the whole journal.
    expectSameStock(returnCylinder(f, "e", at("2025-05-01T00:00:00.000Z"), "r"),
                    returnCylinder(*l->inventory(), "e", at("2025-05-01T00:00:00.000Z"), "r"));
}

TEST(BookClosing, MergeAndReRunAfterALostLiveCommit)
{
    const LedgerPtr l = books();
    const Day today = day(2025, 4, 15);
    const ArchiveCut jan = BookClosing::splitForArchive(*l, 12, "2025_01", today);

    // The archive was stored, the live commit lost: the old ledger holds the units too.
    const LedgerPtr merged = BookClosing::mergeForReading(*l, {jan.archive});
    EXPECT_EQ(merged->units().size(), l->units().size());
    EXPECT_EQ(unitIds(*merged), unitIds(*l));
    EXPECT_EQ(merged->schedules().size(), l->schedules().size());

    // The same ledger gives the same archive again, and the re-run with it finishes the job.
    EXPECT_EQ(LedgerCodec::toDocument(*BookClosing::splitForArchive(*l, 12, "2025_01", today).archive),
              LedgerCodec::toDocument(*jan.archive));
    const ArchiveCut again = BookClosing::splitForArchive(*l, 12, "2025_01", today, jan.archive);
    EXPECT_EQ(again.archive, jan.archive);
    EXPECT_TRUE(*again.live == *jan.live);
    EXPECT_FALSE(BookClosing::splitForArchive(*jan.live, 13, "2025_01", today, jan.archive).moved());

    // A unit that changed after the archive was written stays live, and reads once, live.
    std::vector<UnitPtr> units = l->units();
    units[0] = std::make_shared<const OrderUnit>(units[0]->change({.customerName = std::string("SITI A")}));
    const LedgerPtr edited = l->next({.units = units});
    const ArchiveCut partial = BookClosing::splitForArchive(*edited, 13, "2025_01", today, jan.archive);
    EXPECT_EQ(unitIds(*partial.live), (std::set<std::string>{"a", "c", "e", "g", "h"}));
    const LedgerPtr read = BookClosing::mergeForReading(*partial.live, {jan.archive});
    EXPECT_EQ(read->units().size(), 7u);
    EXPECT_EQ(read->unit("a")->customerName(), "SITI A");
    expectReadsBack(*partial.live);
}

TEST(BookClosing, CompactionKeepsBalanceAndClaimsOnGeneratedJournals)
{
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const LedgerPtr l = testing::generateLedger({.seed = seed,
                                                     .customers = 12,
                                                     .schedules = 10,
                                                     .units = 120,
                                                     .journal = 40 + seed * 3,
                                                     .depositedFraction = 0.5,
                                                     .uuidIds = false});
        const CylinderInventory& journal = *l->inventory();
        std::mt19937_64 rng(seed);
        const std::size_t count = 1 + rng() % journal.size();
        std::set<std::string> kept;
        for (const SchedulePtr& s : l->schedules())
            if (rng() % 2)
                kept.insert(s->id());
        const CylinderInventory compact = BookClosing::compactJournal(
            journal, count, [&kept](std::string_view id) { return kept.contains(std::string(id)); });
        SCOPED_TRACE("seed " + std::to_string(seed) + ", count " + std::to_string(count));

        expectSameStock(compact, journal);
        // A receipt stays known unless it was folded for a delivery that leaves.
        for (const SchedulePtr& s : l->schedules()) {
            if (journal.hasReceipt(s->id()) && kept.contains(s->id())) {
                EXPECT_TRUE(compact.hasReceipt(s->id())) << s->id();
            }
        }
        EXPECT_LE(compact.size(), journal.size() - count + 1 + l->schedules().size());
        EXPECT_EQ(compact.movement(0)->kind(), "opening");
        // The same entries appended afterwards give the same stock.
        CylinderInventory a = journal, b = compact;
        for (const Claim& c : journal.balance().claims()) {
            const Instant t = journal.last()->at() + std::chrono::seconds(1);
            try {
                a = returnCylinder(a, c.unitId, t, "r-" + c.unitId);
            } catch (const RuleViolation& e) {
                EXPECT_CODE(returnCylinder(b, c.unitId, t, "r-" + c.unitId), e.code());
                continue;
            }
            b = returnCylinder(b, c.unitId, t, "r-" + c.unitId);
            expectSameStock(a, b);
        }
        expectReadsBack(*l->next({.inventory = compact}));
    }
}

// Cuts every closed month of generated ledgers (moves across months, legacy carries, delivery
// sources, a journal that ends with no claims on settled units): each half reads back, and live
// plus archives give back every unit exactly once, unchanged.
TEST(BookClosing, CuttingEveryClosedMonthLosesNothing)
{
    std::size_t kept = 0, compacted = 0;
    for (std::uint64_t seed = 1; seed <= 25; ++seed) {
        const LedgerPtr l = testing::generateLedger({.seed = seed,
                                                     .customers = 15,
                                                     .schedules = 45,
                                                     .units = 300,
                                                     .journal = 2000,
                                                     .movedFraction = 0.3,
                                                     .pickedUpFraction = 0.9,
                                                     .depositedFraction = 0.3,
                                                     .cancelledFraction = 0.1,
                                                     .deliverySourceFraction = 0.2,
                                                     .legacyCarries = 4,
                                                     .uuidIds = false});
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Day today = day(2026, 1, 1);
        const std::vector<std::string> closed = BookClosing::closedPeriods(*l, today);
        ASSERT_GE(closed.size(), 3u);

        LedgerPtr live = l;
        std::vector<LedgerPtr> archives;
        for (const std::string& period : closed) {
            const ArchiveCut cut = BookClosing::splitForArchive(*live, live->revision(), period, today);
            EXPECT_EQ(cut.archivedUnits + cut.keptUnits, [&] {
                std::size_t n = 0;
                for (const UnitPtr& u : live->units())
                    n += live->schedule(u->scheduleId())->period() == period ? 1 : 0;
                return n;
            }());
            kept += cut.keptUnits + cut.keptSchedules;
            compacted += cut.compactedEntries;
            expectReadsBack(*cut.archive);
            expectReadsBack(*cut.live);
            archives.push_back(cut.archive);
            live = cut.live;
        }
        EXPECT_LT(live->units().size(), l->units().size());
        expectSameStock(*live->inventory(), *l->inventory());

        const LedgerPtr merged = BookClosing::mergeForReading(*live, archives);
        ASSERT_EQ(merged->units().size(), l->units().size());
        for (const UnitPtr& u : l->units())
            EXPECT_TRUE(*merged->unit(u->id()) == *u) << u->id();
        EXPECT_EQ(scheduleIds(*merged), scheduleIds(*l));
    }
    // The generated moves and links did keep something live, and the journals were folded.
    EXPECT_GT(kept, 0u);
    EXPECT_GT(compacted, 0u);
}

} // namespace
} // namespace korvila
