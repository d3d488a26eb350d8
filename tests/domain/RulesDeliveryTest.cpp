// Rescheduling, exchange and delivery moves.

#include "RulesTestSupport.h"

namespace korvila::rulestest {
namespace {

using DeliveryRulesTest = RulesTest;

TEST_F(DeliveryRulesTest, RescheduleOrderMovesOneUnitToALaterDeliveryWithRoom)
{
    // A unit on the 20th already picked up and paid, which must not move.
    auto picked = unitFields("picked", "s20");
    picked.pickedUp = picked.paid = true;
    picked.pickedUpAt = orderTime;
    // u1 and the picked unit sit on the 20th, and two units on the 25th fill its quota of 2.
    std::vector<UnitPtr> units{unit("u1", "s20"), unit(picked)};
    for (auto& u : unitsOn("s25", 2, "full"))
        units.push_back(u);
    // The 28th is a closed delivery with quota 5, and "a02" falls in April.
    const LedgerPtr ledger =
        marchLedger(units, {schedule("s05", march(5)), schedule("s12", march(12)), schedule("s20", march(20)),
                            schedule("s25", march(25), 2), schedule("s28", march(28), 5, true),
                            schedule("a02", april(2))});
    // Each call gives a closure that moves one unit; the defaults are u1, unit revision 1 and
    // ledger revision 4.
    const auto move = [&](std::string target, std::string id = "u1", std::int64_t unitRev = 1,
                          std::int64_t rev = 4) {
        return [=, this] {
            return rules.rescheduleOrder(ledger, {.expectedRevision = rev,
                                                  .expectedUnitRevision = unitRev,
                                                  .today = today,
                                                  .unitId = id,
                                                  .targetScheduleId = target});
        };
    };
    // The cases walk the checks in order: ledger revision, unit found, unit revision, unit
    // movable, target found, target orderable, target later than the unit's delivery, target with
    // room.
    expectCodes({
        {"stale ledger", move("a02", "u1", 1, 5), "REVISION_CONFLICT"},
        {"unknown unit", move("a02", "nope"), "ORDER_NOT_FOUND"},
        {"stale unit", move("a02", "u1", 2), "REVISION_CONFLICT"},
        {"picked-up unit", move("a02", "picked"), "ORDER_NOT_MOVABLE"},
        {"unknown target", move("nope"), "SCHEDULE_NOT_FOUND"},
        {"closed target", move("s28"), "SCHEDULE_NOT_ORDERABLE"},
        {"past target", move("s05"), "SCHEDULE_NOT_ORDERABLE"},
        {"earlier target", move("s12"), "MOVE_TARGET_NOT_LATER"},
        {"full target", move("s25"), "TARGET_QUOTA_INSUFFICIENT"},
    });
    // A transfer stamped before the order's own time is refused.
    clock = orderTime - std::chrono::microseconds(1);
    EXPECT_EQ(codeOf(move("a02")), "EVENT_CLOCK_BEFORE_HISTORY");
    clock = at(march(10), 2);
    // Moves u1 from the 20th to 2 April at 02:00 on the 10th.
    const LedgerPtr result = move("a02")();
    EXPECT_EQ(result->revision(), 5);
    // The transfer records source, target, the clock and the reschedule kind.
    EXPECT_EQ(result->unit("u1")->transfers(),
              std::vector<ScheduleTransfer>{ScheduleTransfer("s20", "a02", clock, TransferKind::reschedule)});
    EXPECT_EQ(result->unit("u1")->scheduleId(), "a02");
    // Moving one unit into April leaves the ledger in March.
    EXPECT_EQ(result->currentPeriod(), "2025_03");
}

TEST_F(DeliveryRulesTest, ExchangeSwapsTwoUnitsWithinQuotas)
{
    // Both deliveries are booked up to their quota; the 5th has already passed.
    auto picked = unitFields("picked", "s12");
    // A picked-up unit on the 12th, used to show that picked units cannot be exchanged.
    picked.pickedUp = picked.paid = true;
    picked.pickedUpAt = orderTime;
    // b is at unit revision 2, so its revision in each request must be 2.
    auto b = unitFields("b", "s20");
    b.revision = 2;
    // The 5th and 20th have quota 1, taken by a and b; the 28th is closed.
    const LedgerPtr ledger =
        marchLedger({unit("a", "s05"), unit(b), unit(picked), unit("c", "s12")},
                    {schedule("s05", march(5), 1), schedule("s12", march(12)), schedule("s20", march(20), 1),
                     schedule("s28", march(28), 5, true)});
    using Moves = std::vector<std::pair<std::string, std::string>>;
    const std::map<std::string, std::int64_t> revisions{{"a", 1}, {"b", 2}};
    // Each call gives a closure for one exchange request on the original ledger.
    const auto exchange = [&](Moves moves, std::map<std::string, std::int64_t> revs, std::int64_t rev = 4) {
        return [=, this] {
            return rules.exchangeSchedules(ledger,
                                           {.expectedRevision = rev, .unitRevisions = revs, .moves = moves});
        };
    };
    // A move whose unit has no entry in the revisions map is a malformed exchange, while an id
    // with a revision that the ledger lacks is ORDER_NOT_FOUND; moving to the unit's own delivery
    // or a closed one is an invalid target.
    expectCodes({
        {"stale ledger", exchange({{"a", "s20"}, {"b", "s05"}}, revisions, 3), "REVISION_CONFLICT"},
        {"three moves", exchange({{"a", "s20"}, {"b", "s05"}, {"picked", "s05"}}, revisions),
         "EXCHANGE_REQUIRES_TWO_ORDERS"},
        {"one move", exchange({{"a", "s20"}}, revisions), "EXCHANGE_REQUIRES_TWO_ORDERS"},
        {"one unit twice", exchange({{"a", "s20"}, {"a", "s12"}}, revisions), "EXCHANGE_REQUIRES_TWO_ORDERS"},
        {"move without revision", exchange({{"a", "s20"}, {"x", "s05"}}, revisions),
         "EXCHANGE_REQUIRES_TWO_ORDERS"},
        {"unknown unit", exchange({{"x", "s20"}, {"b", "s05"}}, {{"x", 1}, {"b", 2}}), "ORDER_NOT_FOUND"},
        {"stale unit", exchange({{"a", "s20"}, {"b", "s05"}}, {{"a", 1}, {"b", 1}}), "REVISION_CONFLICT"},
        {"picked-up unit", exchange({{"a", "s12"}, {"picked", "s05"}}, {{"a", 1}, {"picked", 1}}),
         "ORDER_NOT_MOVABLE"},
        {"unknown target", exchange({{"a", "zz"}, {"b", "s05"}}, revisions), "SCHEDULE_NOT_FOUND"},
        {"own delivery", exchange({{"a", "s05"}, {"b", "s05"}}, revisions), "INVALID_EXCHANGE_TARGET"},
        {"closed target", exchange({{"a", "s28"}, {"b", "s05"}}, revisions), "INVALID_EXCHANGE_TARGET"},
        {"both to the 20th", exchange({{"a", "s20"}, {"c", "s20"}}, {{"a", 1}, {"c", 1}}),
         "TARGET_QUOTA_INSUFFICIENT"},
    });
    // b may move into the 5th although that delivery has passed, since a frees its one place; the
    // whole swap is a single revision step.
    const LedgerPtr result = exchange({{"a", "s20"}, {"b", "s05"}}, revisions)();
    EXPECT_EQ(result->revision(), 5);
    // Both transfers carry the reschedule kind and the same clock.
    EXPECT_EQ(result->unit("a")->transfers(),
              std::vector<ScheduleTransfer>{ScheduleTransfer("s05", "s20", clock, TransferKind::reschedule)});
    EXPECT_EQ(result->unit("b")->transfers(),
              std::vector<ScheduleTransfer>{ScheduleTransfer("s20", "s05", clock, TransferKind::reschedule)});
}

// Fixture for moving a whole delivery, or part of its units, to another delivery.
class DeliveryMoveTest : public RulesTest
{
protected:
    // Five open units d1..d5 on the 12th, plus a cancelled one; the 12th was itself moved from
    // the 5th; the 20th has 3 free places.
    LedgerPtr moveLedger(std::vector<UnitPtr> extra = {})
    {
        std::vector<UnitPtr> units = unitsOn("s12", 5, "d");
        auto cancelled = unitFields("gone", "s12");
        cancelled.cancelled = true;
        // The cancelled "gone" unit stays on the 12th but is not part of its open selection.
        units.push_back(unit(cancelled));
        // Seven units on the 20th leave 3 of its places free.
        for (auto& u : unitsOn("s20", 7, "t"))
            units.push_back(u);
        for (auto& u : extra)
            units.push_back(u);
        // The 5th and 28th are closed, the 12th lists the 5th as its source, and the 9th is open
        // but already past.
        return marchLedger(units, {schedule("s05", march(5), 10, true),
                                   schedule("s12", march(12), 10, false, {"s05"}), schedule("s20", march(20)),
                                   schedule("s25", march(25)), schedule("s28", march(28), 5, true),
                                   schedule("s09", march(9))});
    }

    // Builds a closure that moves the listed units out of the source, either to an existing target
    // or to a new schedule.
    std::function<LedgerPtr()> move(LedgerPtr ledger, bool dateOnly, std::vector<std::string> ids,
                                    std::optional<std::string> target,
                                    std::optional<Schedule> created = std::nullopt,
                                    std::string source = "s12", std::int64_t rev = 4)
    {
        return [=, this] {
            return rules.rescheduleDelivery(ledger, {.expectedRevision = rev,
                                                     .today = today,
                                                     .sourceScheduleId = source,
                                                     .unitIds = ids,
                                                     .targetScheduleId = target,
                                                     .newSchedule = created,
                                                     .dateOnly = dateOnly});
        };
    }

    // Every open unit on the 12th; "gone" is left out because it is cancelled.
    const std::vector<std::string> all{"d1", "d2", "d3", "d4", "d5"};
};

TEST_F(DeliveryMoveTest, RefusesInOrder)
{
    const LedgerPtr ledger = moveLedger({unit("x25", "s25")});
    // Checks run as revision, source, exactly one target, selection, target validity, then room; a
    // repeated id counts as a changed selection, and a new schedule may not reuse an id or date,
    // fall on the source's date, or bring sources of its own.
    expectCodes({
        {"stale ledger", move(ledger, false, {"d1"}, "s25", std::nullopt, "s12", 3), "REVISION_CONFLICT"},
        {"unknown source", move(ledger, false, {"d1"}, "s25", std::nullopt, "nope"), "SCHEDULE_NOT_FOUND"},
        {"both targets", move(ledger, false, {"d1"}, "s25", plan("n", march(27))), "INVALID_DELIVERY_TARGET"},
        {"no target", move(ledger, false, {"d1"}, std::nullopt), "INVALID_DELIVERY_TARGET"},
        {"repeated unit", move(ledger, false, {"d1", "d1"}, "s25"), "DELIVERY_SELECTION_CHANGED"},
        {"empty selection", move(ledger, false, {}, "s25"), "DELIVERY_SELECTION_EMPTY"},
        {"unknown unit", move(ledger, false, {"d1", "zz"}, "s25"), "DELIVERY_SELECTION_CHANGED"},
        {"unit elsewhere", move(ledger, false, {"d1", "x25"}, "s25"), "DELIVERY_SELECTION_CHANGED"},
        {"cancelled unit", move(ledger, false, {"d1", "gone"}, "s25"), "DELIVERY_SELECTION_CHANGED"},
        {"unknown target", move(ledger, false, {"d1"}, "zz"), "SCHEDULE_NOT_FOUND"},
        {"source as target", move(ledger, false, {"d1"}, "s12"), "INVALID_DELIVERY_TARGET"},
        {"new on the source's date", move(ledger, false, {"d1"}, std::nullopt, plan("n", march(12))),
         "INVALID_DELIVERY_TARGET"},
        {"closed target", move(ledger, false, {"d1"}, "s28"), "INVALID_DELIVERY_TARGET"},
        {"past target", move(ledger, false, {"d1"}, "s09"), "SCHEDULE_NOT_ORDERABLE"},
        {"new with an existing id", move(ledger, false, {"d1"}, std::nullopt, plan("s25", march(27))),
         "INVALID_DELIVERY_TARGET"},
        {"new on an existing date", move(ledger, false, {"d1"}, std::nullopt, plan("n", march(25))),
         "INVALID_DELIVERY_TARGET"},
        {"new with sources",
         move(ledger, false, {"d1"}, std::nullopt, plan("n", march(27), 10, false, {"s25"})),
         "INVALID_DELIVERY_TARGET"},
        {"four into three places", move(ledger, false, {"d1", "d2", "d3", "d4"}, "s20"),
         "TARGET_QUOTA_INSUFFICIENT"},
        {"more than a new quota", move(ledger, false, {"d1", "d2"}, std::nullopt, plan("n", march(27), 1)),
         "TARGET_QUOTA_INSUFFICIENT"},
    });
    // A move stamped before the orders' time is refused.
    clock = orderTime - std::chrono::microseconds(1);
    EXPECT_EQ(codeOf(move(ledger, false, {"d1"}, "s25")), "EVENT_CLOCK_BEFORE_HISTORY");
}

TEST_F(DeliveryMoveTest, DateOnlyMoveNeedsEveryOpenUnitAndNoPickups)
{
    // A unit picked up from the 12th, which blocks a date-only move of that delivery.
    auto picked = unitFields("picked", "s12");
    picked.pickedUp = picked.paid = true;
    picked.pickedUpAt = orderTime;
    picked.pickupAllocationScheduleId = "s12";
    // A carried unit collected from the 12th while booked elsewhere still ties the 12th.
    auto allocated = unitFields("allocated", "s12");
    allocated.pickedUp = allocated.paid = true;
    allocated.pickedUpAt = orderTime;
    allocated.pickupAllocationScheduleId = "s12";
    allocated.scheduleId = "s25";
    // The new delivery on the 16th used as the target of the date-only moves.
    const Schedule created = plan("n16", march(16));
    // A date-only move needs every open unit of the source and a new schedule; naming an existing
    // target counts as a changed selection.
    expectCodes({
        {"a pickup on the delivery", move(moveLedger({unit(picked)}), true, all, std::nullopt, created),
         "DELIVERY_HAS_PICKUPS"},
        {"a pickup allocated to it", move(moveLedger({unit(allocated)}), true, all, std::nullopt, created),
         "DELIVERY_HAS_PICKUPS"},
        {"one unit missing", move(moveLedger(), true, {"d1", "d2", "d3", "d4"}, std::nullopt, created),
         "DELIVERY_SELECTION_CHANGED"},
        {"an existing target", move(moveLedger(), true, all, "s25"), "DELIVERY_SELECTION_CHANGED"},
    });

    const LedgerPtr ledger = moveLedger();
    // Moves all five open units to the new 16th.
    const LedgerPtr result = move(ledger, true, all, std::nullopt, created)();
    EXPECT_EQ(result->revision(), 5);
    // The new schedule is added after the six that were there.
    ASSERT_EQ(result->schedules().size(), 7u);
    // It keeps quota 10, stays open and lists the 12th as its source.
    EXPECT_EQ(*result->schedules().back(), plan("n16", march(16), 10, false, {"s12"}));
    // The 12th is now closed and keeps its own source, the 5th.
    EXPECT_EQ(*result->schedule("s12"), plan("s12", march(12), 10, true, {"s05"}));
    for (const auto& id : all)
        EXPECT_EQ(result->unit(id)->transfers(), std::vector<ScheduleTransfer>{ScheduleTransfer(
                                                     "s12", "n16", clock, TransferKind::reschedule)});
    // The cancelled unit is left untouched, down to the same pointer.
    EXPECT_EQ(result->unit("gone"), ledger->unit("gone"));
    // A delivery may move earlier as long as the new day is not past.
    EXPECT_EQ(codeOf(move(ledger, true, all, std::nullopt, plan("n10", march(10)))), "OK");

    // The group of linked deliveries now holds all three.
    std::vector<std::string> group;
    // The group found from the 16th comes back ordered from the 5th through the 12th to the 16th.
    for (const auto& s : OrderRules::connectedDeliveries(*result, "n16"))
        group.push_back(s->id());
    EXPECT_EQ(group, (std::vector<std::string>{"s05", "s12", "n16"}));
}

TEST_F(DeliveryMoveTest, PartialMoveLeavesTheSourceOpenAndAFullMoveClosesIt)
{
    const LedgerPtr ledger = moveLedger();
    // Three of five move: the 20th's 7 plus 3 makes 10, and the 12th stays open with d3 and d5.
    const LedgerPtr partial = move(ledger, false, {"d4", "d1", "d2"}, "s20")();
    EXPECT_FALSE(partial->schedule("s12")->closed());
    // The 20th now lists the 12th as a source.
    EXPECT_EQ(partial->schedule("s20")->deliverySourceIds(), std::vector<std::string>{"s12"});
    EXPECT_EQ(partial->booked("s20"), 10);
    EXPECT_EQ(partial->unit("d3")->scheduleId(), "s12");

    // Moving the rest into the 20th later does not list the 12th twice.
    const LedgerPtr rest = rules.rescheduleDelivery(
        rules.changeQuotaAndMove(partial,
                                 {.expectedRevision = 5, .today = today, .scheduleId = "s20", .quota = 12}),
        {.expectedRevision = 6,
         .today = today,
         .sourceScheduleId = "s12",
         .unitIds = {"d3", "d5"},
         .targetScheduleId = "s20",
         .dateOnly = false});
    // Raising the 20th's quota to 12 makes room for d3 and d5, and the second move still lists the
    // 12th only once.
    EXPECT_EQ(rest->schedule("s20")->deliverySourceIds(), std::vector<std::string>{"s12"});
    // With d3 and d5 gone only the cancelled unit is left, so the 12th closes.
    EXPECT_TRUE(rest->schedule("s12")->closed());

    // Moving all five at once closes the 12th straight away.
    const LedgerPtr whole = move(ledger, false, all, "s25")();
    EXPECT_TRUE(whole->schedule("s12")->closed());
}

TEST_F(DeliveryMoveTest, NoMoveIntoAnOwnSource)
{
    // s12 came from s05, which came from s02: s12 cannot move into s02 (nor s05).
    const LedgerPtr ledger = marchLedger(unitsOn("s12", 1), {schedule("s02", march(11)),
                                                             schedule("s05", march(14), 10, false, {"s02"}),
                                                             schedule("s12", march(15), 10, false, {"s05"})});
    // The 12th, held on the 15th, came from the 5th on the 14th, which came from the 2nd on the
    // 11th; moving into either source is refused.
    EXPECT_EQ(codeOf(move(ledger, false, {"u1"}, "s02")), "INVALID_DELIVERY_TARGET");
    EXPECT_EQ(codeOf(move(ledger, false, {"u1"}, "s05")), "INVALID_DELIVERY_TARGET");
    // The other way round is fine.
    const LedgerPtr back = rules.rescheduleDelivery(marchLedger(unitsOn("s02", 1), ledger->schedules()),
                                                    {.expectedRevision = 4,
                                                     .today = today,
                                                     .sourceScheduleId = "s02",
                                                     .unitIds = {"u1"},
                                                     .targetScheduleId = "s12",
                                                     .dateOnly = false});
    // Moving from the 2nd into the 12th appends the 2nd after the 12th's existing source.
    EXPECT_EQ(back->schedule("s12")->deliverySourceIds(), (std::vector<std::string>{"s05", "s02"}));
}

TEST_F(DeliveryMoveTest, ClosingTheLastOpenDeliveryOfTheMonthMovesTheLedgerToTheNextMonth)
{
    // Two units on the 20th; the other March delivery is the 5th and April's first is the 2nd.
    const LedgerPtr ledger =
        marchLedger(unitsOn("s20", 2),
                    {schedule("s05", march(5)), schedule("s20", march(20)), schedule("a02", april(2))});
    // Moving both units closes the 20th and the ledger's period becomes April.
    const LedgerPtr result = move(ledger, false, {"u1", "u2"}, "a02", std::nullopt, "s20")();
    EXPECT_EQ(result->currentPeriod(), "2025_04");
    // With an open March delivery left, the period stays.
    const LedgerPtr partial = move(ledger, false, {"u1"}, "a02", std::nullopt, "s20")();
    EXPECT_EQ(partial->currentPeriod(), "2025_03");
}

TEST_F(DeliveryMoveTest, AMoveNeverTakesTheLedgerBackToAnEarlierPeriod)
{
    // On 28 March, with the 30 March delivery still holding an open order, April is opened
    // without carrying; one order is booked on 3 April and then moved with its delivery to
    // 10 April. The earliest open delivery is now the one of 30 March, but April stays current.
    today = march(28);
    // The clock is moved to the 28th so that the new period's deliveries and this day agree.
    clock = at(march(28), 2);
    // Opens April next to March; the 30th still holds the open order m1.
    const LedgerPtr opened = rules.createPeriod(
        marchLedger(unitsOn("s30", 1, "m"), {schedule("s25", march(25)), schedule("s30", march(30))}),
        {.expectedRevision = 4,
         .today = today,
         .schedules = {plan("a03", april(3)), plan("a10", april(10))},
         .carryPrevious = false});
    ASSERT_EQ(opened->currentPeriod(), "2025_04");
    const LedgerPtr booked =
        rules.addBatch(opened, {.expectedRevision = opened->revision(),
                                .today = today,
                                .scheduleId = "a03",
                                .drafts = {CustomerOrderDraft({.name = "SITI", .quantity = 1})}});
    // The id of the one new unit, which is the last one added.
    const std::string april3 = booked->units().back()->id();
    // Moving the only unit of 3 April closes that delivery.
    const LedgerPtr moved = rules.rescheduleDelivery(booked, {.expectedRevision = booked->revision(),
                                                              .today = today,
                                                              .sourceScheduleId = "a03",
                                                              .unitIds = {april3},
                                                              .targetScheduleId = "a10",
                                                              .dateOnly = false});
    ASSERT_TRUE(moved->schedule("a03")->closed());
    EXPECT_EQ(moved->currentPeriod(), "2025_04");

    // What the operator does next in April works, and the March delivery keeps its order.
    const std::int64_t rev = moved->revision();
    // Each case pairs a follow-up call on the moved ledger with the code it must give.
    const struct
    {
        const char* name;
        std::function<LedgerPtr()> call;
        std::string code;
    } cases[] = {
        {"order on 10 April",
         [&] {
             return rules.addBatch(moved, {.expectedRevision = rev,
                                           .today = today,
                                           .scheduleId = "a10",
                                           .drafts = {CustomerOrderDraft({.name = "ANI", .quantity = 1})}});
         },
         "OK"},
        {"add an April delivery",
         [&] {
             return rules.addSchedules(
                 moved, {.expectedRevision = rev, .today = today, .schedules = {plan("a17", april(17))}});
         },
         "OK"},
        {"open April again",
         [&] {
             // April is already the current period, so opening it again is refused.
             return rules.createPeriod(moved, {.expectedRevision = rev,
                                               .today = today,
                                               .schedules = {plan("a24", april(24))},
                                               .carryPrevious = false});
         },
         "INVALID_NEW_PERIOD"},
        {"order on the open March delivery",
         [&] {
             // The March delivery lies outside the current period, so new orders on it are
             // refused.
             return rules.addBatch(moved, {.expectedRevision = rev,
                                           .today = today,
                                           .scheduleId = "s30",
                                           .drafts = {CustomerOrderDraft({.name = "ANI", .quantity = 1})}});
         },
         "PERIOD_NOT_ORDERABLE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codeOf(c.call), c.code) << c.name;
    // The March order stays on the 30th throughout.
    EXPECT_EQ(moved->unit("m1")->scheduleId(), "s30");
}

} // namespace
} // namespace korvila::rulestest
