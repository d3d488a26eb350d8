// The ledger model: ids, instants and days, construction checks, queries, change and transfer.
#include "ModelTestSupport.h"
#include "domain/Ids.h"
#include "domain/Ledger.h"
#include "domain/RuleViolation.h"
#include "domain/Text.h"
#include "domain/testing/LedgerGenerator.h"

#include <gtest/gtest.h>
#include <set>

namespace korvila {
namespace {

using namespace std::chrono;

using test::at;
using test::day;

// Builds a shared order unit from the caller's fields and overwrites the id, names, schedule and
// batch. The customer id falls back to c1 only when left empty. scheduleId and originalScheduleId
// start equal, so a fresh unit has not moved.
UnitPtr unit(std::string id, std::string schedule, OrderUnit::Fields f = {})
{
    f.id = std::move(id);
    f.customerId = f.customerId.empty() ? "c1" : f.customerId;
    f.customerName = "Siti";
    f.displayName = "Siti";
    f.scheduleId = schedule;
    f.originalScheduleId = schedule;
    f.batchId = "b1";
    return std::make_shared<const OrderUnit>(std::move(f));
}

// Every schedule made here falls on 7 March 2025. The default quota of 5 is what gives t its
// remaining 4 in the booked test.
SchedulePtr schedule(std::string id, std::int64_t quota = 5)
{
    return std::make_shared<const Schedule>(std::move(id), day(2025, 3, 7), quota);
}

TEST(Ids, AreRandomVersionFourUuidsInLowerCase)
{
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        const std::string id = newKorvilaId();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t k = 0; k < id.size(); ++k) {
            // Hyphens sit at positions 8, 13, 18 and 23, the 8-4-4-4-12 layout of a UUID; every
            // other character must be a lower-case hex digit.
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(id[k], '-');
            else
                EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
        }
        // Position 14 is the version digit and must read 4.
        EXPECT_EQ(id[14], '4');
        // Position 19 holds the variant, so only 8, 9, a or b pass.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    // A set keeps one copy of each id, so any repeat among the 500 draws leaves it smaller than
    // 500.
    EXPECT_EQ(seen.size(), 500u);
}

TEST(Time, InstantFormIsStrictAndCanonical)
{
    struct Case
    {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"2025-03-07T01:02:03.000Z", true},
        {"2025-03-07T01:02:03.000004Z", true},
        {"1969-12-31T23:59:59.999999Z", true},
        {"0000-01-01T00:00:00.000Z", true},
        {"+010000-01-01T00:00:00.000Z", true},  // years beyond 9999 print with sign and six digits
        {"2025-03-07T01:02:03Z", false},        // no milliseconds
        {"2025-03-07T01:02:03.000000Z", false}, // zero microseconds are not written
        {"2025-03-07T01:02:03.0Z", false},
        {"2025-03-07T01:02:03.000+08:00", false},
        {"2025-03-07T01:02:03.000z", false},
        {"2025-03-07 01:02:03.000Z", false},
        {"2025-02-30T00:00:00.000Z", false},
        {"2025-03-07T24:00:00.000Z", false},
        {"2025-03-07T23:60:00.000Z", false},
        {"+002025-03-07T01:02:03.000Z", false}, // four-digit years have no sign
        {"2025-3-07T01:02:03.000Z", false},
        {"", false},
        {"2025-03-07T01:02:03.000Z ", false},
    };
    // Each accepted text must format back to exactly itself, which means parsing accepts only the
    // canonical spelling; refused texts need no round trip.
    for (const auto& c : cases) {
        const auto t = parseInstant(c.text);
        EXPECT_EQ(t.has_value(), c.accepted) << c.text;
        if (t) {
            EXPECT_EQ(formatInstant(*t), c.text);
        }
    }
    // A non-zero microsecond part prints six fraction digits; otherwise three are printed, so 5 ms
    // becomes .005.
    EXPECT_EQ(formatInstant(Instant(day(2025, 3, 7)) + 1h + 2min + 3s + 4us), "2025-03-07T01:02:03.000004Z");
    EXPECT_EQ(formatInstant(Instant(day(2025, 3, 7)) + 5ms), "2025-03-07T00:00:00.005Z");
}

TEST(Time, DateFormAndDays)
{
    EXPECT_EQ(parseDate("2025-03-07"), day(2025, 3, 7));
    EXPECT_EQ(parseDate("2024-02-29"), day(2024, 2, 29));
    for (const char* bad : {"2025-02-29", "2025-02-30", "2025-13-01", "2025-00-10", "2025-3-7", "2025-03-07T",
                            "25-03-07", "2025/03/07", "+02025-03-07"})
        EXPECT_FALSE(parseDate(bad)) << bad;
    EXPECT_EQ(formatDate(day(2025, 3, 7)), "2025-03-07");
    EXPECT_EQ(formatDate(day(987, 1, 2)), "0987-01-02");

    EXPECT_EQ(dayOf(at("2025-03-07T23:59:59.999999Z")), day(2025, 3, 7));
    // Before 1970 the day rounds down, not toward zero: one microsecond before the epoch still
    // lies on 31 December 1969.
    EXPECT_EQ(dayOf(at("1969-12-31T23:59:59.999999Z")), day(1969, 12, 31));
    // The business day runs in UTC+08:00.
    EXPECT_EQ(businessDay(at("2025-03-06T15:59:59.999999Z")), day(2025, 3, 6));
    // 16:00 UTC is midnight at +08:00, so one microsecond earlier is still the 6th and this
    // instant is already the 7th.
    EXPECT_EQ(businessDay(at("2025-03-06T16:00:00.000Z")), day(2025, 3, 7));

    // Period keys are the four-digit year, an underscore and the two-digit month.
    EXPECT_EQ(periodKey(day(2025, 3, 7)), "2025_03");
    EXPECT_EQ(periodKey(day(2025, 12, 31)), "2025_12");
    EXPECT_EQ(Schedule("s", day(2025, 3, 7), 1).period(), "2025_03");
    for (const char* key : {"2025_01", "2025_12"})
        EXPECT_TRUE(isPeriodKey(key)) << key;
    // Refused are month 13 or 00, a one-digit month, a three-digit year, a hyphen separator and a
    // leading space.
    for (const char* key : {"2025_13", "2025_00", "2025_1", "202_01", "2025-01", " 2025_01"})
        EXPECT_FALSE(isPeriodKey(key)) << key;
}

TEST(Text, TrimsAsciiAndUnicodeWhiteSpace)
{
    EXPECT_EQ(trimmed("  a b \t\n"), "a b");
    EXPECT_EQ(trimmed("\xC2\xA0x\xE3\x80\x80"), "x"); // no-break space, ideographic space
    EXPECT_TRUE(isBlank(" \xE2\x80\x83 "));           // em space
    EXPECT_FALSE(isBlank("\xC3\xA9"));                // é is text
}

TEST(Ledger, ConstructionDefaultsAndChecks)
{
    const auto l = Ledger::create({.currentPeriod = "2025_01"});
    EXPECT_EQ(l->revision(), 0);
    // Left unset, the default quota is 30 and there is no inventory.
    EXPECT_EQ(l->defaultQuota(), 30);
    EXPECT_FALSE(l->inventory());
    EXPECT_TRUE(l->customers().empty() && l->schedules().empty() && l->units().empty());
    EXPECT_CODE(Ledger::create({.currentPeriod = "2025_01", .defaultQuota = 0}), codes::INVALID_QUOTA);

    const auto c = std::make_shared<const Customer>("x", "Siti");
    // The same customer pointer given twice counts as a duplicate id.
    EXPECT_CODE(Ledger::create({.currentPeriod = "2025_01", .customers = {c, c}}), codes::DUPLICATE_ID);
    EXPECT_CODE(Ledger::create({.currentPeriod = "2025_01", .schedules = {schedule("s"), schedule("s")}}),
                codes::DUPLICATE_ID);
    EXPECT_CODE(Ledger::create({.currentPeriod = "2025_01",
                                .schedules = {schedule("s")},
                                .units = {unit("u", "s"), unit("u", "s")}}),
                codes::DUPLICATE_ID);
    // Ids are unique per list only.
    EXPECT_NO_THROW(Ledger::create(
        {.currentPeriod = "2025_01", .schedules = {schedule("x")}, .units = {unit("x", "x")}}));

    EXPECT_CODE(Schedule("", day(2025, 3, 7), 1), codes::INVALID_SCHEDULE);
    EXPECT_CODE(Schedule("s", day(2025, 3, 7), 0), codes::INVALID_SCHEDULE);
    // withQuota keeps the constructor's rule that the quota be positive and, as the next check
    // shows, changes nothing else.
    EXPECT_CODE(Schedule("s", day(2025, 3, 7), 3).withQuota(0), codes::INVALID_SCHEDULE);
    EXPECT_EQ(Schedule("s", day(2025, 3, 7), 3, true, {"a"}).withQuota(9),
              Schedule("s", day(2025, 3, 7), 9, true, {"a"}));
}

TEST(Ledger, NextSharesWhatItDoesNotReplaceAndChecksWhatItDoes)
{
    // A generated ledger of 300 units gives next() a list long enough for the positions used
    // below, such as 200 and 250.
    const auto l = testing::generateLedger({.seed = 3, .units = 300, .journal = 40});
    const auto n = l->next();
    EXPECT_EQ(n->revision(), l->revision() + 1);
    EXPECT_EQ(&n->units(), &l->units()); // the very same list, not a copy
    EXPECT_EQ(&n->customers(), &l->customers());
    EXPECT_TRUE(n->inventory() == l->inventory());
    // Passing the unchanged unit list yields a ledger equal to a plain next(), and next() runs the
    // same quota check as create().
    EXPECT_EQ(*l->next({.units = l->units()}), *n);
    EXPECT_CODE(l->next({.defaultQuota = 0}), codes::INVALID_QUOTA);

    // A replacement list with one repeated id, wherever it sits, is refused.
    std::vector<UnitPtr> units = l->units();
    auto appended = units;
    appended.push_back(units[17]);
    EXPECT_CODE(l->next({.units = appended}), codes::DUPLICATE_ID);
    auto replaced = units;
    // Overwriting position 200 with units[3] keeps the size at 300 but repeats one id, so a size
    // check alone would not catch it.
    replaced[200] = units[3];
    EXPECT_CODE(l->next({.units = replaced}), codes::DUPLICATE_ID);
    auto reversed = units;
    std::reverse(reversed.begin(), reversed.end());
    reversed.push_back(units[0]);
    EXPECT_CODE(l->next({.units = reversed}), codes::DUPLICATE_ID);
    auto grown = units;
    grown.push_back(unit("fresh-1", units[0]->scheduleId()));
    grown.push_back(unit("fresh-2", units[0]->scheduleId()));
    EXPECT_EQ(l->next({.units = grown})->units().size(), units.size() + 2);
    // A longer appended tail is checked against the old ids and within itself, with and without
    // the old list's lookup index.
    for (const bool indexed : {false, true}) {
        const auto base = l->next({.units = units});
        // In the indexed round, two findUnit calls on the fresh ledger build its lookup index
        // before next() runs, since the index is built on repeated calls.
        if (indexed)
            for (int i = 0; i < 2; ++i)
                base->findUnit(units.back()->id());
        auto tail = units;
        for (int i = 0; i < 10; ++i)
            tail.push_back(unit("tail-" + std::to_string(i), units[0]->scheduleId()));
        EXPECT_EQ(base->next({.units = tail})->units().size(), units.size() + 10);
        auto old = tail;
        // units[250] repeats an id from the old part of the list.
        old.push_back(units[250]);
        EXPECT_CODE(base->next({.units = old}), codes::DUPLICATE_ID);
        auto twice = tail;
        // tail[units.size() + 4] is tail-4, so this repeat lies only within the new tail.
        twice.push_back(tail[units.size() + 4]);
        EXPECT_CODE(base->next({.units = twice}), codes::DUPLICATE_ID);
    }
    auto schedules = l->schedules();
    // Schedule lists are checked for repeats in the same way.
    schedules.push_back(schedules.front());
    EXPECT_CODE(l->next({.schedules = schedules}), codes::DUPLICATE_ID);
}

TEST(Ledger, LookupsAndBookedAgreeWithPlainScans)
{
    // Large enough for the lookup index and the booked counts to be built on repeated calls.
    const auto l = testing::generateLedger({.seed = 11, .schedules = 9, .units = 400});
    // Three rounds let the later ones run on the index and booked counts built by the earlier
    // calls, so both cached and fresh results are compared with the scans.
    for (int round = 0; round < 3; ++round) {
        for (const auto& s : l->schedules()) {
            // A unit counts as booked unless it is cancelled or carried out; each bool adds 0 or 1
            // to n.
            std::int64_t n = 0;
            for (const auto& u : l->units())
                n += u->scheduleId() == s->id() && !u->cancelled() && !u->carriedOut();
            EXPECT_EQ(l->booked(s->id()), n);
            EXPECT_EQ(l->remaining(s->id()), s->quota() - n);
        }
        for (std::size_t i = 0; i < l->units().size(); i += 7) {
            EXPECT_EQ(l->unit(l->units()[i]->id()), l->units()[i]);
            EXPECT_EQ(l->unitIndex(l->units()[i]->id()), i);
        }
        // An unknown schedule books 0, while remaining and schedule throw SCHEDULE_NOT_FOUND for
        // it.
        EXPECT_EQ(l->booked("nope"), 0);
        EXPECT_CODE(l->unit("nope"), codes::ORDER_NOT_FOUND);
        EXPECT_CODE(l->schedule("nope"), codes::SCHEDULE_NOT_FOUND);
        EXPECT_CODE(l->remaining("nope"), codes::SCHEDULE_NOT_FOUND);
    }
}

TEST(Ledger, BookedCountsPickedUpButNotCancelledOrCarriedOut)
{
    const auto l =
        Ledger::create({.currentPeriod = "2025_03",
                        .schedules = {schedule("s", 2), schedule("t")},
                        .units = {unit("a", "s"), unit("b", "s", {.paid = true, .pickedUp = true}),
                                  unit("c", "s", {.cancelled = true}), unit("d", "s", {.carriedOut = true}),
                                  unit("e", "s"), unit("f", "t")}});
    // a, b and e count, b even though it is picked up; c is cancelled and d is carried out.
    // Remaining is not clamped: 2 - 3 = -1, and t has 5 - 1 = 4.
    EXPECT_EQ(l->booked("s"), 3);
    EXPECT_EQ(l->remaining("s"), -1);
    EXPECT_EQ(l->remaining("t"), 4);
}

TEST(OrderUnit, ChangeReplacesOnlyWhatIsGiven)
{
    const OrderUnit u = *unit("u", "s", {.nik = "1111222233334444", .revision = 4});
    // Each change() adds one to the revision even when nothing is replaced: 4 becomes 5.
    EXPECT_EQ(u.change().revision(), 5);
    EXPECT_EQ(u.change().fields().nik, u.nik());

    const OrderUnit kept = u.change({.nik = "9999888877776666"});
    // A nik given without replaceIdentity is ignored.
    EXPECT_EQ(kept.nik(), "1111222233334444");
    // replaceIdentity with no nik clears the nik.
    EXPECT_FALSE(u.change({.replaceIdentity = true}).nik());
    EXPECT_EQ(u.change({.nik = "9999888877776666", .replaceIdentity = true}).nik(), "9999888877776666");

    const OrderUnit c = u.change({.cancelled = true,
                                  .customerName = "Ayu",
                                  .deposited = true,
                                  .displayName = "Ayu 2",
                                  .paid = true,
                                  .pickedUp = true,
                                  .pickedUpAt = at("2025-03-07T01:00:00.000Z"),
                                  .pickupAllocationScheduleId = "t",
                                  .scheduleId = "t"});
    // The expected fields start from u's and set only what the change named, plus the revision 4 +
    // 1 = 5.
    OrderUnit::Fields want = u.fields();
    want.cancelled = want.deposited = want.paid = want.pickedUp = true;
    want.customerName = "Ayu";
    want.displayName = "Ayu 2";
    want.pickedUpAt = at("2025-03-07T01:00:00.000Z");
    want.pickupAllocationScheduleId = "t";
    want.scheduleId = "t";
    want.revision = 5;
    EXPECT_EQ(c.fields(), want);
    // Absent replacements never clear what is set.
    EXPECT_EQ(c.change().pickedUpAt(), c.pickedUpAt());
    EXPECT_EQ(c.change().pickupAllocationScheduleId(), "t");
    // A fresh unit can move; c, which is cancelled and picked up, cannot.
    EXPECT_TRUE(u.canMove());
    EXPECT_FALSE(c.canMove());
}

TEST(OrderUnit, TransferAppendsAndRefusesEarlierClock)
{
    const Instant ordered = at("2025-03-01T08:00:00.000Z");
    const OrderUnit u = *unit("u", "s", {.orderedAt = ordered});
    // The order time minus one microsecond is refused; the order time itself, on the next line, is
    // allowed.
    EXPECT_CODE(transfer(u, "t", TransferKind::carry, ordered - 1us), codes::EVENT_CLOCK_BEFORE_HISTORY);
    const OrderUnit moved = transfer(u, "t", TransferKind::carry, ordered);
    EXPECT_EQ(moved.scheduleId(), "t");
    // The transfer adds one to the revision, and the trail goes on: change() gives 3, the second
    // transfer 4 and the third 5.
    EXPECT_EQ(moved.revision(), 2);
    EXPECT_EQ(moved.transfers(), (std::vector{ScheduleTransfer("s", "t", ordered, TransferKind::carry)}));
    EXPECT_TRUE(moved.isCarry());
    const Instant later = ordered + 1h;
    // Once transfers exist, the last one's time bounds the clock: later - 1us is refused although
    // it is after the order time.
    const OrderUnit twice = transfer(moved.change(), "v", TransferKind::reschedule, later);
    EXPECT_CODE(transfer(twice, "s", TransferKind::quotaMove, later - 1us),
                codes::EVENT_CLOCK_BEFORE_HISTORY);
    const OrderUnit thrice = transfer(twice, "s", TransferKind::quotaMove, later);
    ASSERT_EQ(thrice.transfers().size(), 3u);
    // The third transfer starts where the second one ended, on v.
    EXPECT_EQ(thrice.transfers()[2].from(), "v");
    EXPECT_EQ(thrice.revision(), 5);
    // Without an order time only the transfers bound the clock.
    EXPECT_NO_THROW(transfer(*unit("w", "s"), "t", TransferKind::reschedule, Instant{}));

    // Each kind's name parses back to the same kind.
    for (auto k : {TransferKind::carry, TransferKind::quotaMove, TransferKind::reschedule})
        EXPECT_EQ(transferKindFromName(transferKindName(k)), k);
    // Name lookup is case-sensitive: Carry is refused.
    EXPECT_FALSE(transferKindFromName("Carry"));
}

TEST(RuleViolation, EveryCodeIsItsOwnText)
{
    std::set<std::string_view> all(codes::all.begin(), codes::all.end());
    // There are 55 codes and all are distinct, so no two codes share a text.
    EXPECT_EQ(all.size(), 55u);
    // A violation's code() and what() both give the code's own text.
    EXPECT_EQ(RuleViolation(codes::DUPLICATE_ID).code(), "DUPLICATE_ID");
    EXPECT_STREQ(RuleViolation(codes::ORDER_NOT_FOUND).what(), "ORDER_NOT_FOUND");
}

} // namespace
} // namespace korvila
