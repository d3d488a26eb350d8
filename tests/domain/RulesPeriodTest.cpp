// Periods, schedules and quotas: createPeriod, addSchedules, changeDefaultQuota,
// changeQuotaAndMove, the carry step they share and connectedDeliveries.

#include "RulesTestSupport.h"

namespace korvila::rulestest {
namespace {

std::vector<Schedule> aprilSchedules(std::int64_t quota = 10)
{
    return {plan("a15", april(15), quota), plan("a08", april(8), quota), plan("a22", april(22), quota)};
}

using PeriodRules = RulesTest;

// Each entry sets up one violation and names the code the rule must report for it. The
// stale-revision entry uses otherwise valid April schedules, so REVISION_CONFLICT has to be
// checked before any schedule check.
TEST_F(PeriodRules, CreatePeriodRefusesInOrder)
{
    // The ledger is at revision 4, which every valid call below expects. With aprilSchedules(1),
    // both open s05 units would be carried into a08, whose quota is 1. Two units against a quota
    // of 1 gives CARRY_EXCEEDS_QUOTA.
    const LedgerPtr ledger = marchLedger(unitsOn("s05", 2));
    auto legacyFields = unitFields("old", "s05");
    // A unit already marked carriedOut makes the ledger a legacy one. The last case shows this is
    // refused even when carryPrevious is false.
    legacyFields.carriedOut = true;
    const LedgerPtr legacy = marchLedger({unit(legacyFields)});
    // Builds a deferred call instead of calling at once, so expectCodes can run each entry itself
    // and catch its violation. The ledger and schedules are captured by copy, and `this` is
    // captured for the fixture's rules and today.
    const auto create = [&](const LedgerPtr& l, std::vector<Schedule> s, bool carry = true,
                            std::int64_t rev = 4) {
        return [=, this] {
            return rules.createPeriod(
                l, {.expectedRevision = rev, .today = today, .schedules = s, .carryPrevious = carry});
        };
    };
    expectCodes({
        {"stale revision", create(ledger, aprilSchedules(), true, 3), "REVISION_CONFLICT"},
        {"no schedules", create(ledger, {}), "SCHEDULES_REQUIRED"},
        {"two months", create(ledger, {plan("a", april(8)), plan("m", Day(std::chrono::year(2025) / 5 / 2))}),
         "INVALID_NEW_PERIOD"},
        {"closed", create(ledger, {plan("a", april(8), 10, true)}), "INVALID_NEW_PERIOD"},
        {"same date", create(ledger, {plan("a", april(8)), plan("b", april(8))}), "INVALID_NEW_PERIOD"},
        {"same id", create(ledger, {plan("a", april(8)), plan("a", april(9))}), "INVALID_NEW_PERIOD"},
        {"existing id", create(ledger, {plan("s05", april(8))}), "INVALID_NEW_PERIOD"},
        {"with sources", create(ledger, {plan("a", april(8), 10, false, {"s05"})}), "INVALID_NEW_PERIOD"},
        {"month of existing schedules", create(ledger, {plan("m", march(28))}), "INVALID_NEW_PERIOD"},
        {"earlier month", create(ledger, {plan("f", Day(std::chrono::year(2025) / 2 / 27))}),
         "PERIOD_NOT_LATER"},
        {"all before today",
         [&] {
             // today is 23 April, after all three April dates (8, 15 and 22), so none of the new
             // schedules can take the carried units.
             return rules.createPeriod(ledger, {.expectedRevision = 4,
                                                .today = april(23),
                                                .schedules = aprilSchedules(),
                                                .carryPrevious = true});
         },
         "NO_ELIGIBLE_SCHEDULE"},
        {"carry exceeds quota", create(ledger, aprilSchedules(1)), "CARRY_EXCEEDS_QUOTA"},
        {"legacy even without carrying", create(legacy, aprilSchedules(), false),
         "LEGACY_CARRY_REQUIRES_MIGRATION"},
    });
}

TEST_F(PeriodRules, CreatePeriodOfTheCurrentMonthIsNotLater)
{
    // The ledger is in March but has no March schedule yet: March again is not later.
    const LedgerPtr ledger = marchLedger({}, {schedule("f20", Day(std::chrono::year(2025) / 2 / 20))});
    // codeOf runs the call and yields the code of the violation it throws, compared here as a
    // string.
    EXPECT_EQ(codeOf([&] {
                  return rules.createPeriod(ledger, {.expectedRevision = 4,
                                                     .today = today,
                                                     .schedules = {plan("m", march(28))},
                                                     .carryPrevious = false});
              }),
              "PERIOD_NOT_LATER");
}

TEST_F(PeriodRules, CreatePeriodWithoutCarryLeavesOpenOrdersAndAppendsSchedulesByDate)
{
    // Three open units sit on s05. Because carryPrevious is false below, they must stay there
    // untouched.
    const LedgerPtr ledger = marchLedger(unitsOn("s05", 3));
    const LedgerPtr result = rules.createPeriod(
        ledger,
        {.expectedRevision = 4, .today = today, .schedules = aprilSchedules(), .carryPrevious = false});
    EXPECT_EQ(result->revision(), 5);
    // Periods are named year_month: after March 2025 the new current period is "2025_04".
    EXPECT_EQ(result->currentPeriod(), "2025_04");
    std::vector<std::string> ids;
    for (const auto& s : result->schedules())
        ids.push_back(s->id());
    // The four March schedules keep their places. The April ones are appended sorted by date (a08,
    // a15, a22), not in the given order (a15, a08, a22).
    EXPECT_EQ(ids, (std::vector<std::string>{"s05", "s12", "s20", "s25", "a08", "a15", "a22"}));
    for (const auto& u : result->units())
        EXPECT_EQ(u, ledger->unit(u->id())); // the very same units
}

TEST_F(PeriodRules, CreatePeriodCarriesOpenUnitsOfTheOldPeriodAndResolvesOverflow)
{
    // 12 open units of March (past and future deliveries alike) plus a picked-up and a
    // cancelled one that stay; the first April delivery takes 10.
    std::vector<UnitPtr> units = unitsOn("s05", 6);
    // u1..u6 go on s05 and v1..v6 on s25, so the 12 open units come from a past delivery and a
    // future one.
    for (auto& u : unitsOn("s25", 6, "v"))
        units.push_back(u);
    auto picked = unitFields("picked", "s05");
    picked.pickedUp = picked.paid = true;
    picked.pickedUpAt = orderTime;
    auto cancelled = unitFields("gone", "s12");
    cancelled.cancelled = true;
    units.push_back(unit(picked));
    units.push_back(unit(cancelled));
    const LedgerPtr ledger = marchLedger(units);
    const auto create = [&](UnitTargets moves) {
        return [=, this] {
            return rules.createPeriod(ledger, {.expectedRevision = 4,
                                               .today = today,
                                               .schedules = aprilSchedules(),
                                               .carryPrevious = true,
                                               .moves = moves});
        };
    };
    // 12 carried units against a08's quota of 10 leave an overflow of exactly 2, so the moves must
    // name two units. One move or three gives MOVE_SELECTION_MISMATCH. Moving to a08 itself is not
    // later than the carry target. The picked-up unit is not among those carried, so it cannot be
    // moved.
    expectCodes({
        {"one move", create({{"u1", "a15"}}), "MOVE_SELECTION_MISMATCH"},
        {"three moves", create({{"u1", "a15"}, {"u2", "a15"}, {"u3", "a22"}}), "MOVE_SELECTION_MISMATCH"},
        {"move to the target", create({{"u1", "a08"}, {"u2", "a15"}}), "MOVE_TARGET_NOT_LATER"},
        {"move a unit that is not carried", create({{"picked", "a15"}, {"u2", "a15"}}), "ORDER_NOT_MOVABLE"},
        {"unknown unit", create({{"nobody", "a15"}, {"u2", "a15"}}), "ORDER_NOT_FOUND"},
        {"unknown destination", create({{"u1", "zz"}, {"u2", "a15"}}), "SCHEDULE_NOT_FOUND"},
    });

    // clock feeds the rules' time stamps. Setting it before the call lets the expected transfers
    // below compare equal.
    clock = at(march(10), 3);
    const LedgerPtr result = rules.createPeriod(ledger, {.expectedRevision = 4,
                                                         .today = today,
                                                         .schedules = aprilSchedules(),
                                                         .carryPrevious = true,
                                                         .moves = {{"u1", "a15"}, {"v6", "a22"}}});
    EXPECT_EQ(result->revision(), 5);
    // 12 carried minus the 2 moved leaves 10 on a08. u1 lands on a15 and v6 on a22, one each.
    EXPECT_EQ(result->booked("a08"), 10);
    EXPECT_EQ(result->booked("a15"), 1);
    EXPECT_EQ(result->booked("a22"), 1);
    // A moved unit keeps both steps, in order: first the carry from s05 into a08, then the
    // reschedule from a08 to a15. Both are stamped with the same clock.
    const auto& movedOn = result->unit("u1")->transfers();
    ASSERT_EQ(movedOn.size(), 2u);
    EXPECT_EQ(movedOn[0], ScheduleTransfer("s05", "a08", clock, TransferKind::carry));
    EXPECT_EQ(movedOn[1], ScheduleTransfer("a08", "a15", clock, TransferKind::reschedule));
    // v2 was carried but not moved on, so it has only the carry transfer.
    EXPECT_EQ(result->unit("v2")->transfers(),
              std::vector<ScheduleTransfer>{ScheduleTransfer("s25", "a08", clock, TransferKind::carry)});
    // Picked-up and cancelled units are not carried and stay the very same objects.
    EXPECT_EQ(result->unit("picked"), ledger->unit("picked"));
    EXPECT_EQ(result->unit("gone"), ledger->unit("gone"));
}

TEST_F(PeriodRules, CreatePeriodWithNothingToCarryStillRaisesTheRevision)
{
    const LedgerPtr ledger = marchLedger();
    const LedgerPtr result = rules.createPeriod(
        ledger,
        {.expectedRevision = 4, .today = today, .schedules = {plan("a08", april(8))}, .carryPrevious = true});
    EXPECT_EQ(result->revision(), 5);
    // Even with carryPrevious set and no units, the call still produces revision 5 rather than
    // returning the input.
    EXPECT_EQ(result->units().size(), 0u);
    // New schedules dated before today are accepted; the first one not before today is the target.
    const LedgerPtr mixed = rules.createPeriod(marchLedger(unitsOn("s05", 1)),
                                               {.expectedRevision = 4,
                                                .today = april(3),
                                                .schedules = {plan("a01", april(1)), plan("a08", april(8))},
                                                .carryPrevious = true});
    // With today on 3 April, a01 (1 April) is accepted as a schedule but passed over. The one unit
    // is carried into a08.
    EXPECT_EQ(mixed->unit("u1")->scheduleId(), "a08");
}

TEST_F(PeriodRules, AddSchedulesRefusesInOrderAndAppendsInGivenOrder)
{
    // The March ledger holds s05, s12, s20 and s25, and today is 10 March, as the n10 case at the
    // end shows.
    const LedgerPtr ledger = marchLedger();
    const auto add = [&](std::vector<Schedule> s, std::int64_t rev = 4) {
        return [=, this] {
            return rules.addSchedules(ledger, {.expectedRevision = rev, .today = today, .schedules = s});
        };
    };
    // All the structural faults share INVALID_SCHEDULE. Only a date before today gets its own
    // code: in the last case n (28 March) is fine, but m on 9 March is before today.
    expectCodes({
        {"stale revision", add({plan("n", march(28))}, 5), "REVISION_CONFLICT"},
        {"empty", add({}), "INVALID_SCHEDULE"},
        {"other period", add({plan("n", april(2))}), "INVALID_SCHEDULE"},
        {"closed", add({plan("n", march(28), 5, true)}), "INVALID_SCHEDULE"},
        {"date of an existing schedule", add({plan("n", march(20))}), "INVALID_SCHEDULE"},
        {"id of an existing schedule", add({plan("s20", march(28))}), "INVALID_SCHEDULE"},
        {"two with one id", add({plan("n", march(28)), plan("n", march(29))}), "INVALID_SCHEDULE"},
        {"two on one date", add({plan("n", march(28)), plan("m", march(28))}), "INVALID_SCHEDULE"},
        {"with sources", add({plan("n", march(28), 5, false, {"s05"})}), "INVALID_SCHEDULE"},
        {"past date", add({plan("n", march(28)), plan("m", march(9))}), "SCHEDULE_NOT_ORDERABLE"},
    });
    // The schedules are given out of date order on purpose. Unlike createPeriod, addSchedules
    // appends them exactly as given.
    const LedgerPtr result =
        rules.addSchedules(ledger, {.expectedRevision = 4,
                                    .today = today,
                                    .schedules = {plan("n29", march(29)), plan("n10", march(10))}});
    EXPECT_EQ(result->revision(), 5);
    // 4 existing schedules plus 2 new ones gives 6, with the new ones at indices 4 and 5.
    ASSERT_EQ(result->schedules().size(), 6u);
    EXPECT_EQ(result->schedules()[4]->id(), "n29");
    EXPECT_EQ(result->schedules()[5]->id(), "n10"); // dated today: orderable
}

TEST_F(PeriodRules, ChangeDefaultQuota)
{
    const LedgerPtr ledger = marchLedger();
    // A quota of 0 is refused even with the right revision. Revision 3 is refused even with a
    // valid quota, so each code is reached on its own.
    EXPECT_EQ(codeOf([&] { return rules.changeDefaultQuota(ledger, {.expectedRevision = 4, .quota = 0}); }),
              "INVALID_QUOTA");
    EXPECT_EQ(codeOf([&] { return rules.changeDefaultQuota(ledger, {.expectedRevision = 3, .quota = 5}); }),
              "REVISION_CONFLICT");
    const LedgerPtr result = rules.changeDefaultQuota(ledger, {.expectedRevision = 4, .quota = 45});
    EXPECT_EQ(result->defaultQuota(), 45);
    EXPECT_EQ(result->revision(), 5);
}

TEST_F(PeriodRules, ChangeQuotaAndMoveNeedsExactlyTheExcess)
{
    // s12 has quota 10 and 8 booked (u1 picked up, u8 on s12 too); s25 has 7 free places, s20 8.
    std::vector<UnitPtr> units = unitsOn("s12", 8);
    auto picked = unitFields("u1", "s12");
    picked.pickedUp = picked.paid = true;
    picked.pickedUpAt = orderTime;
    units[0] = unit(picked);
    // w1 lives on s05 and serves as the unit of another schedule.
    units.push_back(unit("w1", "s05"));
    // s25 has quota 4 and holds f1..f3, leaving one place, too few for the two units moved when
    // s12 drops to 6.
    for (auto& u : unitsOn("s25", 3, "f"))
        units.push_back(u);
    // s30 is closed, s05 is before today (10 March), and s11 lies after today but before s12.
    // These give the closed-target, past-target and earlier-target cases.
    const LedgerPtr ledger =
        marchLedger(units, {schedule("s05", march(5)), schedule("s12", march(12)), schedule("s20", march(20)),
                            schedule("s25", march(25), 4), schedule("s30", march(30), 5, true),
                            schedule("s11", march(11))});
    const auto change = [&](std::int64_t quota, std::vector<std::string> ids,
                            std::optional<std::string> target, std::string id = "s12") {
        return [=, this] {
            return rules.changeQuotaAndMove(ledger, {.expectedRevision = 4,
                                                     .today = today,
                                                     .scheduleId = id,
                                                     .quota = quota,
                                                     .unitIds = ids,
                                                     .targetScheduleId = target});
        };
    };
    // Lowering s12 from 10 to 6 with 8 booked leaves an excess of exactly 2, so exactly two
    // distinct movable units of s12 must be listed. Raising to 12 leaves no excess, so listing any
    // unit is a mismatch.
    expectCodes({
        {"unknown schedule", change(6, {}, "s20", "nope"), "SCHEDULE_NOT_FOUND"},
        {"quota 0", change(0, {}, "s20"), "INVALID_QUOTA"},
        {"raise with a unit listed", change(12, {"u2"}, "s20"), "MOVE_SELECTION_MISMATCH"},
        {"one unit for an excess of two", change(6, {"u2"}, "s20"), "MOVE_SELECTION_MISMATCH"},
        {"one unit twice", change(6, {"u2", "u2"}, "s20"), "MOVE_SELECTION_MISMATCH"},
        {"no target", change(6, {"u2", "u3"}, std::nullopt), "INVALID_MOVE_TARGET"},
        {"itself as target", change(6, {"u2", "u3"}, "s12"), "INVALID_MOVE_TARGET"},
        {"unknown target", change(6, {"u2", "u3"}, "nope"), "SCHEDULE_NOT_FOUND"},
        {"closed target", change(6, {"u2", "u3"}, "s30"), "SCHEDULE_NOT_ORDERABLE"},
        {"past target", change(6, {"u2", "u3"}, "s05"), "SCHEDULE_NOT_ORDERABLE"},
        {"earlier target", change(6, {"u2", "u3"}, "s11"), "MOVE_TARGET_NOT_LATER"},
        {"unknown unit", change(6, {"u2", "nope"}, "s20"), "ORDER_NOT_FOUND"},
        {"picked-up unit", change(6, {"u2", "u1"}, "s20"), "ORDER_NOT_MOVABLE"},
        {"unit of another schedule", change(6, {"u2", "w1"}, "s20"), "ORDER_NOT_MOVABLE"},
        {"target without room", change(6, {"u2", "u3"}, "s25"), "TARGET_QUOTA_INSUFFICIENT"},
    });

    // A raise needs neither units nor a target.
    const LedgerPtr raised = rules.changeQuotaAndMove(
        ledger, {.expectedRevision = 4, .today = today, .scheduleId = "s12", .quota = 12});
    EXPECT_EQ(raised->schedule("s12")->quota(), 12);
    EXPECT_EQ(raised->revision(), 5);

    // The units are listed in any order (u3 before u2). After the move s12 holds 8 − 2 = 6 and s20
    // holds 2.
    const LedgerPtr lowered = rules.changeQuotaAndMove(ledger, {.expectedRevision = 4,
                                                                .today = today,
                                                                .scheduleId = "s12",
                                                                .quota = 6,
                                                                .unitIds = {"u3", "u2"},
                                                                .targetScheduleId = "s20"});
    EXPECT_EQ(lowered->schedule("s12")->quota(), 6);
    EXPECT_EQ(lowered->booked("s12"), 6);
    EXPECT_EQ(lowered->booked("s20"), 2);
    EXPECT_EQ(lowered->unit("u2")->transfers(),
              std::vector<ScheduleTransfer>{ScheduleTransfer("s12", "s20", clock, TransferKind::quotaMove)});
    // Moving a unit also raises the unit's own revision, to 2 here.
    EXPECT_EQ(lowered->unit("u2")->revision(), 2);
    // A quota may be lowered on a closed or past schedule as long as nothing must move.
    EXPECT_EQ(rules
                  .changeQuotaAndMove(
                      ledger, {.expectedRevision = 4, .today = today, .scheduleId = "s30", .quota = 1})
                  ->schedule("s30")
                  ->quota(),
              1);
}

TEST_F(PeriodRules, ConnectedDeliveriesFollowsLinksBothWays)
{
    // s12 names s05 as a source and s25 names s12, forming the chain s05–s12–s25. s20 and s28 are
    // linked to nothing.
    const LedgerPtr ledger =
        marchLedger({}, {schedule("s05", march(5)), schedule("s12", march(12), 10, false, {"s05"}),
                         schedule("s20", march(20)), schedule("s25", march(25), 10, false, {"s12"}),
                         schedule("s28", march(28))});
    const auto ids = [&](const std::string& id) {
        std::vector<std::string> out;
        // connectedDeliveries is static and reads the ledger without changing it.
        for (const auto& s : OrderRules::connectedDeliveries(*ledger, id))
            out.push_back(s->id());
        return out;
    };
    EXPECT_EQ(ids("s20"), std::vector<std::string>{"s20"});
    // Starting from either end of the chain yields the same three schedules in date order, so
    // links are followed both from source to user and back.
    EXPECT_EQ(ids("s05"), (std::vector<std::string>{"s05", "s12", "s25"}));
    EXPECT_EQ(ids("s25"), (std::vector<std::string>{"s05", "s12", "s25"}));
    EXPECT_EQ(codeOf([&] { return OrderRules::connectedDeliveries(*ledger, "nope"); }), "SCHEDULE_NOT_FOUND");
}

} // namespace
} // namespace korvila::rulestest
