// Pickup and carry-over: pickupSlots, confirmPickup, previewCarry, carryWaiting.

#include "RulesTestSupport.h"

namespace korvila::rulestest {
namespace {

// Collects unit ids in list order, so the comparisons below check order as well as membership.
std::vector<std::string> idsOf(const std::vector<UnitPtr>& units)
{
    std::vector<std::string> out;
    for (const auto& u : units)
        out.push_back(u->id());
    return out;
}

// The fixture's clock and day fall on 12 March, so the 1st and 5th deliveries lie in the past and
// the 20th is the next later one.
class CarryRulesTest : public RulesTest
{
protected:
    CarryRulesTest()
    {
        // clock is the time the rules stamp on events, as the transfers checked below show.
        clock = at(march(12), 2);
        today = march(12);
    }

    // Waiting units w1..w3 on the past delivery of the 5th (plus a picked-up and a cancelled one
    // that do not wait), on the 20th a unit carried there earlier and one booked directly.
    LedgerPtr carryLedger(std::int64_t quota20, std::int64_t quota25 = 10, bool closed28 = true)
    {
        std::vector<UnitPtr> units = unitsOn("s05", 3, "w");
        auto picked = unitFields("picked", "s05");
        picked.pickedUp = picked.paid = true;
        picked.pickedUpAt = orderTime;
        auto cancelled = unitFields("cancelled", "s05");
        cancelled.cancelled = true;
        // t-carried began on s01 and already holds a carry transfer. That makes it a carry choice,
        // not a regular one, when the 20th overflows.
        auto earlier = unitFields("t-carried", "s20");
        earlier.originalScheduleId = "s01";
        earlier.transfers = {ScheduleTransfer("s01", "s20", at(march(2), 1), TransferKind::carry)};
        units.push_back(unit(picked));
        units.push_back(unit(cancelled));
        units.push_back(unit(earlier));
        units.push_back(unit("t-regular", "s20"));
        units.push_back(unit("on25", "s25"));
        // Only s28 may be closed. a02, on 2 April, is the destination used when a unit must move
        // on.
        return marchLedger(units, {schedule("s01", march(1)), schedule("s05", march(5)),
                                   schedule("s20", march(20), quota20), schedule("s25", march(25), quota25),
                                   schedule("s28", march(28), 10, closed28), schedule("a02", april(2))});
    }
};

TEST_F(CarryRulesTest, WaitingUnitsAreCarriedToTheNextOpenDeliveryWithOneTimeStamp)
{
    const LedgerPtr ledger = carryLedger(10);
    const auto preview = OrderRules::previewCarry(*ledger, today);
    ASSERT_TRUE(preview);
    // The 20th is the first open delivery after today; the 25th and the closed 28th come later.
    EXPECT_EQ(preview->targetScheduleId(), "s20");
    EXPECT_EQ(idsOf(preview->waiting()), (std::vector<std::string>{"w1", "w2", "w3"}));
    EXPECT_EQ(idsOf(preview->targetUnits()), (std::vector<std::string>{"t-carried", "t-regular"}));
    // There is no overflow: the 20th has quota 10 with 2 booked, which leaves room for all 3.
    EXPECT_EQ(preview->overflow(), 0);

    // expectedRevision must match the ledger's 4; the whole carry costs one revision, giving 5.
    const LedgerPtr result = rules.carryWaiting(ledger, {.expectedRevision = 4, .today = today});
    EXPECT_EQ(result->revision(), 5);
    for (const char* id : {"w1", "w2", "w3"}) {
        const OrderUnit& u = *result->unit(id);
        EXPECT_EQ(u.scheduleId(), "s20");
        EXPECT_EQ(u.transfers(),
                  std::vector<ScheduleTransfer>{ScheduleTransfer("s05", "s20", clock, TransferKind::carry)});
        EXPECT_TRUE(u.isCarry());
    }
    // Units that do not wait come back as the same pointers, not copies.
    EXPECT_EQ(result->unit("picked"), ledger->unit("picked"));
    EXPECT_EQ(result->unit("cancelled"), ledger->unit("cancelled"));
    // After the carry nothing waits: the very same ledger comes back.
    EXPECT_EQ(rules.carryWaiting(result, {.expectedRevision = 5, .today = today}), result);
}

TEST_F(CarryRulesTest, OverflowMustBeResolvedByMovingExactlyThatManyUnitsOn)
{
    // The 20th has 2 free places for 3 waiting units: one must move on.
    const LedgerPtr ledger = carryLedger(4, 1);
    const auto preview = OrderRules::previewCarry(*ledger, today);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->overflow(), 1);
    // Carry choices are the waiting units plus the one carried to the 20th earlier; regular
    // choices are units booked directly on the 20th.
    EXPECT_EQ(idsOf(preview->carryChoices()), (std::vector<std::string>{"w1", "w2", "w3", "t-carried"}));
    EXPECT_EQ(idsOf(preview->regularChoices()), std::vector<std::string>{"t-regular"});

    // Returns a deferred call, so codeOf can run it and catch the violation; rev defaults to the
    // ledger's current 4.
    const auto carry = [&](UnitTargets targets, std::int64_t rev = 4) {
        return [=, this] {
            return rules.carryWaiting(
                ledger, {.expectedRevision = rev, .today = today, .rescheduledUnitTargets = targets});
        };
    };
    // Each case breaks one rule: a stale revision, a missing or extra move for an overflow of 1, a
    // unit that neither waits nor sits on the 20th, or a destination that is unknown, closed,
    // past, the 20th itself or full.
    const struct
    {
        const char* name;
        std::function<LedgerPtr()> call;
        std::string code;
    } cases[] = {
        {"stale revision", carry({{"w1", "a02"}}, 3), "REVISION_CONFLICT"},
        {"no targets", carry({}), "CARRY_RESOLUTION_REQUIRED"},
        {"two targets", carry({{"w1", "a02"}, {"w2", "a02"}}), "MOVE_SELECTION_MISMATCH"},
        {"unit not on the target", carry({{"on25", "a02"}}), "ORDER_NOT_MOVABLE"},
        {"picked-up unit", carry({{"picked", "a02"}}), "ORDER_NOT_MOVABLE"},
        {"unknown unit", carry({{"nobody", "a02"}}), "ORDER_NOT_FOUND"},
        {"unknown destination", carry({{"w1", "zz"}}), "SCHEDULE_NOT_FOUND"},
        {"closed destination", carry({{"w1", "s28"}}), "SCHEDULE_NOT_ORDERABLE"},
        {"past destination", carry({{"w1", "s01"}}), "SCHEDULE_NOT_ORDERABLE"},
        {"the target itself", carry({{"w1", "s20"}}), "MOVE_TARGET_NOT_LATER"},
        // The 25th is full once one more arrives: every schedule is checked after the move.
        {"full destination", carry({{"w1", "s25"}}), "TARGET_QUOTA_INSUFFICIENT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codeOf(c.call), c.code) << c.name;

    // A new clock shows that both transfers below take the time of this call.
    clock = at(march(12), 5);
    const LedgerPtr movedWaiting = rules.carryWaiting(
        ledger, {.expectedRevision = 4, .today = today, .rescheduledUnitTargets = {{"w2", "a02"}}});
    // w2 moved on, so the 20th holds t-carried, t-regular, w1 and w3: 4, exactly its quota.
    EXPECT_EQ(movedWaiting->booked("s20"), 4);
    // w2 is first carried to the 20th and then rescheduled to a02, and both transfers are stamped
    // with the same clock.
    EXPECT_EQ(
        movedWaiting->unit("w2")->transfers(),
        (std::vector<ScheduleTransfer>{ScheduleTransfer("s05", "s20", clock, TransferKind::carry),
                                       ScheduleTransfer("s20", "a02", clock, TransferKind::reschedule)}));
    // A unit already on the target may make the room instead.
    const LedgerPtr movedRegular = rules.carryWaiting(
        ledger, {.expectedRevision = 4, .today = today, .rescheduledUnitTargets = {{"t-regular", "a02"}}});
    EXPECT_EQ(movedRegular->unit("t-regular")->scheduleId(), "a02");
    // With t-regular gone, every waiting unit, w3 included, fits on the 20th.
    EXPECT_EQ(movedRegular->unit("w3")->scheduleId(), "s20");
}

TEST_F(CarryRulesTest, WithoutAnOpenDeliveryAheadThereIsNoPreview)
{
    // Only past or closed deliveries in March (April's does not count).
    const LedgerPtr ledger =
        marchLedger(unitsOn("s05", 1), {schedule("s05", march(5)), schedule("s20", march(20), 5, true),
                                        schedule("a02", april(2))});
    EXPECT_FALSE(OrderRules::previewCarry(*ledger, today));
    // previewCarry answers with nothing, while carryWaiting refuses with a code.
    EXPECT_EQ(codeOf([&] { return rules.carryWaiting(ledger, {.expectedRevision = 4, .today = today}); }),
              "NO_ELIGIBLE_SCHEDULE");
}

TEST_F(CarryRulesTest, NothingWaitingGivesTheSameLedgerObject)
{
    const LedgerPtr ledger = marchLedger(unitsOn("s20", 2));
    // Nothing waits, so the same ledger pointer comes back and its revision stays 4.
    EXPECT_EQ(rules.carryWaiting(ledger, {.expectedRevision = 4, .today = today}), ledger);
    EXPECT_EQ(ledger->revision(), 4);
    // Moves without anything waiting still go through the carry step.
    EXPECT_EQ(codeOf([&] {
                  return rules.carryWaiting(
                      ledger,
                      {.expectedRevision = 4, .today = today, .rescheduledUnitTargets = {{"u1", "s25"}}});
              }),
              "MOVE_SELECTION_MISMATCH");
}

TEST_F(CarryRulesTest, LegacyOrAmbiguousLedgersAreRefused)
{
    auto legacy = unitFields("old", "s05");
    // Only originId differs from a plain unit, and that alone makes the ledger refused.
    legacy.originId = "older";
    EXPECT_EQ(codeOf([&] { return OrderRules::previewCarry(*marchLedger({unit(legacy)}), today); }),
              "LEGACY_CARRY_REQUIRES_MIGRATION");
    // Two deliveries on the 20th, the nearest later day, leave the carry target ambiguous.
    const LedgerPtr twins = marchLedger({}, {schedule("s20a", march(20)), schedule("s20b", march(20))});
    EXPECT_EQ(codeOf([&] { return OrderRules::previewCarry(*twins, today); }), "AMBIGUOUS_ACTIVE_SCHEDULE");
    // carryWaiting refuses the same ledger that the preview refuses.
    EXPECT_EQ(codeOf([&] { return rules.carryWaiting(twins, {.expectedRevision = 4, .today = today}); }),
              "AMBIGUOUS_ACTIVE_SCHEDULE");
    // Two deliveries on a later day than the target are fine.
    const LedgerPtr later = marchLedger(
        {}, {schedule("s15", march(15)), schedule("s20a", march(20)), schedule("s20b", march(20))});
    // The 15th is the single nearest later delivery, so the two on the 20th do not matter.
    EXPECT_EQ(OrderRules::previewCarry(*later, today)->targetScheduleId(), "s15");
}

class PickupTest : public CarryRulesTest
{
protected:
    // c1 was ordered on the 5th, carried to the 12th and then to the 20th.
    LedgerPtr pickupLedger(std::int64_t quota05, std::int64_t quota12)
    {
        // c1 sits on s20 after two carry transfers, hence revision 3; n1 is a plain unit on the
        // 25th, and two more units fill places on the 5th.
        auto carried = unitFields("c1", "s20");
        carried.originalScheduleId = "s05";
        carried.revision = 3;
        carried.transfers = {ScheduleTransfer("s05", "s12", at(march(6), 1), TransferKind::carry),
                             ScheduleTransfer("s12", "s20", at(march(11), 23), TransferKind::carry)};
        std::vector<UnitPtr> units{unit(carried), unit("n1", "s25")};
        for (auto& u : unitsOn("s05", 2, "f"))
            units.push_back(u);
        return marchLedger(units, {schedule("s05", march(5), quota05), schedule("s12", march(12), quota12),
                                   schedule("s20", march(20)), schedule("s25", march(25))});
    }
};

TEST_F(PickupTest, SlotsAreTheArrivedDeliveriesOnTheUnitsPath)
{
    const LedgerPtr ledger = pickupLedger(3, 10);
    // On the 12th, the arrived deliveries on c1's path are the 5th (quota 3 with 2 booked, so 1
    // free) and the 12th (10 free); the 20th has not arrived yet.
    EXPECT_EQ(
        OrderRules::pickupSlots(*ledger, today, "c1"),
        (std::vector<PickupSlot>{PickupSlot("s05", 1, true, false), PickupSlot("s12", 10, false, false)}));
    // On the 20th its own delivery has arrived too and counts its own place.
    EXPECT_EQ(OrderRules::pickupSlots(*ledger, march(20), "c1").back(), PickupSlot("s20", 10, false, true));
    EXPECT_EQ(codeOf([&] { return OrderRules::pickupSlots(*ledger, today, "nope"); }), "ORDER_NOT_FOUND");
    // Once n1 is picked up, it no longer qualifies for slots.
    const LedgerPtr picked = rules.confirmPickup(
        ledger, {.expectedRevision = 4, .expectedUnitRevision = 1, .today = today, .unitId = "n1"});
    EXPECT_EQ(codeOf([&] { return OrderRules::pickupSlots(*picked, today, "n1"); }),
              "ORDER_NOT_PICKUP_ELIGIBLE");
}

TEST_F(PickupTest, NormalUnitIsPickedUpFromItsOwnDeliveryWhateverTheDate)
{
    const LedgerPtr ledger = pickupLedger(10, 10);
    const LedgerPtr result = rules.confirmPickup(
        ledger, {.expectedRevision = 4, .expectedUnitRevision = 1, .today = today, .unitId = "n1"});
    // confirmPickup costs one ledger revision and one unit revision, taking n1 from 1 to 2.
    EXPECT_EQ(result->revision(), 5);
    const OrderUnit& n1 = *result->unit("n1");
    EXPECT_TRUE(n1.pickedUp());
    EXPECT_TRUE(n1.paid()); // paid on pickup even when it was not before
    EXPECT_EQ(n1.pickedUpAt(), clock);
    // A unit never carried is allocated to its own delivery, the 25th, although today is only the
    // 12th.
    EXPECT_EQ(n1.pickupAllocationScheduleId(), "s25");
    EXPECT_EQ(n1.scheduleId(), "s25");
    EXPECT_EQ(n1.revision(), 2);
    EXPECT_EQ(rules
                  .confirmPickup(ledger, {.expectedRevision = 4,
                                          .expectedUnitRevision = 1,
                                          .today = today,
                                          .unitId = "n1",
                                          .slotScheduleId = "s25"})
                  ->unit("n1")
                  ->pickedUp(),
              true);
    // For a unit never carried, a slot other than its own delivery is refused.
    EXPECT_EQ(codeOf([&] {
                  return rules.confirmPickup(ledger, {.expectedRevision = 4,
                                                      .expectedUnitRevision = 1,
                                                      .today = today,
                                                      .unitId = "n1",
                                                      .slotScheduleId = "s12"});
              }),
              "PICKUP_SLOT_UNAVAILABLE");
}

TEST_F(PickupTest, ConfirmPickupRefusesInOrder)
{
    const LedgerPtr ledger = pickupLedger(10, 10);
    // Cancelling bumps the ledger to 5 and n1 to 2, which is why that case passes those revisions
    // and still fails.
    const LedgerPtr cancelled =
        rules.cancelOrder(ledger, {.expectedRevision = 4, .expectedUnitRevision = 1, .unitId = "n1"});
    const auto pickup = [&](const LedgerPtr& l, std::string id, std::int64_t unitRev, Instant when,
                            std::int64_t rev = 4) {
        // Each call sets the shared clock itself, so every case runs at its own time.
        return [=, this] {
            clock = when;
            return rules.confirmPickup(
                l, {.expectedRevision = rev, .expectedUnitRevision = unitRev, .today = today, .unitId = id});
        };
    };
    const Instant now = at(march(12), 2);
    const struct
    {
        const char* name;
        std::function<LedgerPtr()> call;
        std::string code;
    } cases[] = {
        {"stale ledger", pickup(ledger, "n1", 1, now, 3), "REVISION_CONFLICT"},
        {"unknown unit", pickup(ledger, "nope", 1, now), "ORDER_NOT_FOUND"},
        {"stale unit revision", pickup(ledger, "n1", 2, now), "ORDER_NOT_PICKUP_ELIGIBLE"},
        {"cancelled unit", pickup(cancelled, "n1", 2, now, 5), "ORDER_NOT_PICKUP_ELIGIBLE"},
        {"clock before the order", pickup(ledger, "n1", 1, orderTime - std::chrono::microseconds(1)),
         "PICKUP_BEFORE_ORDER"},
        {"clock before the last move", pickup(ledger, "c1", 3, at(march(11), 22)),
         "EVENT_CLOCK_BEFORE_HISTORY"},
    };
    // codeOf yields the violation's code text, or OK when the call returns.
    for (const auto& c : cases)
        EXPECT_EQ(codeOf(c.call), c.code) << c.name;
    // The very instant of the order or of the last move is allowed.
    EXPECT_EQ(codeOf(pickup(ledger, "n1", 1, orderTime)), "OK");
}

TEST_F(PickupTest, CarriedUnitIsCollectedFromTheOneArrivedDeliveryWithRoom)
{
    // The 5th is full (2 booked of 2), the 12th has room: no slot needed.
    const LedgerPtr single = pickupLedger(2, 10);
    const LedgerPtr result = rules.confirmPickup(
        single, {.expectedRevision = 4, .expectedUnitRevision = 3, .today = today, .unitId = "c1"});
    const OrderUnit& c1 = *result->unit("c1");
    EXPECT_EQ(c1.scheduleId(), "s12");
    EXPECT_EQ(c1.pickupAllocationScheduleId(), "s12");
    EXPECT_EQ(c1.transfers().size(), 2u); // booked there without a transfer record
    // The place moves from the 20th to the 12th, so the booked counts become 0 and 1.
    EXPECT_EQ(result->booked("s20"), 0);
    EXPECT_EQ(result->booked("s12"), 1);

    // Two deliveries with room: the operator must choose.
    const LedgerPtr two = pickupLedger(10, 10);
    // Both the 5th and the 12th have room, so a pickup without a slot is refused.
    EXPECT_EQ(codeOf([&] {
                  return rules.confirmPickup(
                      two,
                      {.expectedRevision = 4, .expectedUnitRevision = 3, .today = today, .unitId = "c1"});
              }),
              "PICKUP_SLOT_SELECTION_REQUIRED");
    // Naming the 5th, which has 1 free place, settles the choice.
    EXPECT_EQ(rules
                  .confirmPickup(two, {.expectedRevision = 4,
                                       .expectedUnitRevision = 3,
                                       .today = today,
                                       .unitId = "c1",
                                       .slotScheduleId = "s05"})
                  ->unit("c1")
                  ->pickupAllocationScheduleId(),
              "s05");
    const struct
    {
        const char* slot;
        std::string code;
    } slots[] = {
        {"s20", "PICKUP_SLOT_UNAVAILABLE"}, // on its path but not arrived yet
        {"s25", "PICKUP_SLOT_UNAVAILABLE"}, // not on its path
    };
    // Slots off the arrived path are refused even when they have room.
    for (const auto& s : slots)
        EXPECT_EQ(codeOf([&] {
                      return rules.confirmPickup(two, {.expectedRevision = 4,
                                                       .expectedUnitRevision = 3,
                                                       .today = today,
                                                       .unitId = "c1",
                                                       .slotScheduleId = std::string(s.slot)});
                  }),
                  s.code)
            << s.slot;
    // The same slot, s05, is refused on the ledger where the 5th is full.
    EXPECT_EQ(codeOf([&] {
                  return rules.confirmPickup(single, {.expectedRevision = 4,
                                                      .expectedUnitRevision = 3,
                                                      .today = today,
                                                      .unitId = "c1",
                                                      .slotScheduleId = std::string("s05")});
              }),
              "PICKUP_SLOT_UNAVAILABLE"); // full
}

TEST_F(PickupTest, CarriedUnitOnAnArrivedDeliveryNeedsItsSlotAndCountsItsOwnPlace)
{
    // On the 20th the unit's own delivery has arrived: a slot must always be given. Its own
    // delivery is full (quota 1, itself booked) yet serves it.
    auto carried = unitFields("c1", "s20");
    carried.originalScheduleId = "s05";
    carried.transfers = {ScheduleTransfer("s05", "s20", at(march(6), 1), TransferKind::carry)};
    // x fills the 5th's one place, and c1 fills the 20th's.
    const LedgerPtr ledger = marchLedger({unit(carried), unit("x", "s05")},
                                         {schedule("s05", march(5), 1), schedule("s20", march(20), 1)});
    EXPECT_EQ(codeOf([&] {
                  return rules.confirmPickup(
                      ledger,
                      {.expectedRevision = 4, .expectedUnitRevision = 1, .today = march(20), .unitId = "c1"});
              }),
              "PICKUP_SLOT_SELECTION_REQUIRED");
    // The 20th is accepted although it is full, since the place it uses is c1's own.
    EXPECT_EQ(rules
                  .confirmPickup(ledger, {.expectedRevision = 4,
                                          .expectedUnitRevision = 1,
                                          .today = march(20),
                                          .unitId = "c1",
                                          .slotScheduleId = "s20"})
                  ->unit("c1")
                  ->pickupAllocationScheduleId(),
              "s20");
}

} // namespace
} // namespace korvila::rulestest
