// Cylinder stock: opening, adjustment and receipt, and the journal entries that order rules add
// on a ledger that keeps the stock.

#include "CylinderTestSupport.h"

namespace korvila::rulestest {
namespace {

// Fixture whose helper builds a March ledger and opens the cylinder journal on it, so the
// adjustment and receipt tests start from a ledger that already has its opening entry.
class CylinderRulesTest : public RulesTest
{
protected:
    // Opened at the fixture's clock; revision 5.
    LedgerPtr opened(std::vector<UnitPtr> units, std::int64_t full, std::int64_t empty,
                     std::vector<SchedulePtr> schedules = {})
    {
        // The opening names revision 4 because marchLedger's ledger is at revision 4; the first
        // test shows 3 being refused as stale.
        return rules.openCylinders(marchLedger(std::move(units), std::move(schedules)),
                                   {.expectedRevision = 4, .full = full, .empty = empty});
    }
};

TEST_F(CylinderRulesTest, OpeningCountsTheStockAndHoldsOpenDeposits)
{
    // A deposited unit that was already picked up and paid, and below it one that was cancelled;
    // neither is held at opening, so only d1 and d2 show up in the claims.
    auto picked = unitFields("picked", "s05");
    picked.deposited = picked.pickedUp = picked.paid = true;
    picked.pickedUpAt = orderTime;
    auto cancelled = unitFields("cancelled", "s05");
    cancelled.deposited = cancelled.cancelled = true;
    const LedgerPtr ledger =
        marchLedger({deposited("d1"), unit(picked), unit(cancelled), deposited("d2"), unit("n", "s12")});

    // Revision 3 is one behind the ledger's 4, so the opening is refused before any amount is
    // looked at.
    EXPECT_EQ(
        codeOf([&] { return rules.openCylinders(ledger, {.expectedRevision = 3, .full = 10, .empty = 5}); }),
        "REVISION_CONFLICT");
    // Each pair is refused: a negative count on either side, a total of 1,000,000,001 that is one
    // past the 1,000,000,000 accepted at the end of this test, and two INT64_MAX values whose sum
    // cannot fit in int64.
    for (auto [full, empty] : {std::pair<std::int64_t, std::int64_t>{-1, 5},
                               {5, -1},
                               {600'000'000, 400'000'001},
                               {INT64_MAX, INT64_MAX}})
        EXPECT_EQ(codeOf([&] {
                      return rules.openCylinders(ledger,
                                                 {.expectedRevision = 4, .full = full, .empty = empty});
                  }),
                  "INVALID_CYLINDER_AMOUNT")
            << full << " " << empty;

    const LedgerPtr result = rules.openCylinders(ledger, {.expectedRevision = 4, .full = 10, .empty = 5});
    EXPECT_EQ(result->revision(), 5);
    // With 10 full and 5 empties opened and d1 and d2 holding deposits, the own stock is 10 + 5 =
    // 15 and nothing is kept full yet.
    EXPECT_EQ(counts(result), (Counts{10, 5, 0, 2, 15}));
    // The physical count adds the customers' held empties to the own stock: 10 + 5 + 2 = 17.
    EXPECT_EQ(result->inventory()->balance().physical(), 17);
    // Both claims start false: the deposits are held as empties and no full cylinder has been set
    // aside for them.
    EXPECT_EQ(claims(result), (std::vector<Claim>{{"d1", false}, {"d2", false}}));
    const CylinderMovement& opening = *result->inventory()->last();
    EXPECT_EQ(opening.id(), "id-1");
    EXPECT_EQ(opening.kind(), "opening");
    EXPECT_EQ(opening.reason(), "Saldo awal tabung");
    // The entry is stamped with the fixture's clock, not with the time of the orders.
    EXPECT_EQ(opening.at(), clock);
    // Opening changes only the journal; the units are carried over one for one.
    EXPECT_EQ(result->units().size(), ledger->units().size());
    // A second opening is refused even when it names the current revision 5.
    EXPECT_EQ(
        codeOf([&] { return rules.openCylinders(result, {.expectedRevision = 5, .full = 10, .empty = 5}); }),
        "CYLINDER_ALREADY_OPEN");
    // The full range is allowed.
    EXPECT_EQ(codeOf([&] {
                  // A total of exactly 1,000,000,000 with zero empties is the upper edge that is
                  // still accepted.
                  return rules.openCylinders(ledger,
                                             {.expectedRevision = 4, .full = 1'000'000'000, .empty = 0});
              }),
              "OK");
}

TEST_F(CylinderRulesTest, AdjustmentChangesOwnStockWithAReason)
{
    // After its opening this ledger is at revision 5, which the cases below treat as current.
    const LedgerPtr ledger = opened({}, 10, 5);
    const std::string longReason = "  " + std::string(239, 'x'); // 241 as given, 239 trimmed
    // Each case pairs a call with the code it must give; the case name is printed when the code
    // differs.
    const struct
    {
        const char* name;
        std::function<LedgerPtr()> call;
        std::string code;
    } cases[] = {
        {"no journal",
         [&] {
             // marchLedger() has no journal; its revision 4 is current, so only the missing
             // opening makes this call fail.
             return rules.adjustCylinders(
                 marchLedger(),
                 {.expectedRevision = 4, .fullDelta = 1, .emptyDelta = 1, .reason = "hitung ulang"});
         },
         "CYLINDER_OPENING_REQUIRED"},
        {"stale revision",
         [&] {
             // Revision 4 is stale once the opening has made the ledger 5.
             return rules.adjustCylinders(
                 ledger, {.expectedRevision = 4, .fullDelta = 1, .emptyDelta = 1, .reason = "hitung ulang"});
         },
         "REVISION_CONFLICT"},
        {"nothing changes",
         [&] {
             // An adjustment that moves neither count is refused as an amount error even with a
             // good reason.
             return rules.adjustCylinders(
                 ledger, {.expectedRevision = 5, .fullDelta = 0, .emptyDelta = 0, .reason = "hitung ulang"});
         },
         "INVALID_CYLINDER_AMOUNT"},
        {"blank reason",
         [&] {
             // A reason of only spaces and a line break counts as blank.
             return rules.adjustCylinders(
                 ledger, {.expectedRevision = 5, .fullDelta = 0, .emptyDelta = 1, .reason = " \n "});
         },
         "INVALID_CYLINDER_AMOUNT"},
        {"reason not UTF-8",
         [&] {
             // The reason ends in bytes that the rule refuses as not valid UTF-8.
             return rules.adjustCylinders(
                 ledger,
                 {.expectedRevision = 5, .fullDelta = 0, .emptyDelta = 1, .reason = "rusak \xED\xA0\x80"});
         },
         "INVALID_CYLINDER_AMOUNT"},
        {"reason too long",
         [&] {
             // The length limit is checked on the reason as given: 241 characters are refused
             // although only 239 remain after trimming, while 240 are accepted at the end of this
             // test.
             return rules.adjustCylinders(
                 ledger, {.expectedRevision = 5, .fullDelta = 0, .emptyDelta = 1, .reason = longReason});
         },
         "INVALID_CYLINDER_AMOUNT"},
        {"delta too large",
         [&] {
             // A delta of 1,000,000,001 is one past the largest size allowed; the next case shows
             // the same bound below zero.
             return rules.adjustCylinders(
                 ledger, {.expectedRevision = 5, .fullDelta = 0, .emptyDelta = 1'000'000'001, .reason = "x"});
         },
         "INVALID_CYLINDER_AMOUNT"},
        {"delta too small",
         [&] {
             return rules.adjustCylinders(
                 ledger,
                 {.expectedRevision = 5, .fullDelta = -1'000'000'001, .emptyDelta = 0, .reason = "x"});
         },
         "INVALID_CYLINDER_AMOUNT"},
        {"below zero",
         [&] {
             // Taking 11 full from 10 would leave -1, which is reported as a stock shortage, not
             // as a bad amount.
             return rules.adjustCylinders(
                 ledger, {.expectedRevision = 5, .fullDelta = -11, .emptyDelta = 0, .reason = "rusak"});
         },
         "CYLINDER_STOCK_INSUFFICIENT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codeOf(c.call), c.code) << c.name;

    // One microsecond before the opening's time, the adjustment's entry would go before the
    // journal's last entry, so it is refused.
    clock -= std::chrono::microseconds(1);
    EXPECT_EQ(codeOf([&] {
                  return rules.adjustCylinders(
                      ledger, {.expectedRevision = 5, .fullDelta = -1, .emptyDelta = 0, .reason = "rusak"});
              }),
              "EVENT_CLOCK_BEFORE_HISTORY");
    // The clock moves to a time after the opening so the adjustment can be written.
    clock = at(march(10), 4);
    // The reason is stored trimmed; 10 - 10 leaves no own full and 5 + 2 gives 7 empties, so the
    // own stock drops from 15 to 7.
    const LedgerPtr result = rules.adjustCylinders(
        ledger, {.expectedRevision = 5, .fullDelta = -10, .emptyDelta = 2, .reason = "  tabung bocor "});
    EXPECT_EQ(result->revision(), 6);
    EXPECT_EQ(counts(result), (Counts{0, 7, 0, 0, 7}));
    EXPECT_EQ(result->inventory()->last()->reason(), "tabung bocor");
    EXPECT_EQ(result->inventory()->last()->kind(), "adjustment");
    // Exactly 240 characters pass; every earlier call on this ledger was refused or built a new
    // ledger, so it is still at revision 5.
    EXPECT_EQ(codeOf([&] {
                  return rules.adjustCylinders(ledger, {.expectedRevision = 5,
                                                        .fullDelta = 1,
                                                        .emptyDelta = 0,
                                                        .reason = std::string(240, 'x')});
              }),
              "OK");
}

TEST_F(CylinderRulesTest, ReceiptSwapsOwnEmptiesFirstThenDeposits)
{
    // Returns new schedules on each call so two ledgers can be opened below; quotas are 6 on the
    // 5th, 1 on the 11th and 3 on the 20th.
    const auto schedules = [] {
        return std::vector<SchedulePtr>{schedule("s05", march(5), 6), schedule("s11", march(11), 1),
                                        schedule("s20", march(20), 3)};
    };
    // Opened with 10 full, 4 own empties and three deposits, at revision 5.
    const LedgerPtr ledger = opened({deposited("d1"), deposited("d2"), deposited("d3")}, 10, 4, schedules());
    // A ledger with no journal cannot receive a delivery at all.
    EXPECT_EQ(codeOf([&] {
                  return rules.receiveCylinders(marchLedger(), {.expectedRevision = 4, .scheduleId = "s05"});
              }),
              "CYLINDER_OPENING_REQUIRED");
    EXPECT_EQ(
        codeOf([&] { return rules.receiveCylinders(ledger, {.expectedRevision = 4, .scheduleId = "s05"}); }),
        "REVISION_CONFLICT");
    // With the revision right, an unknown schedule id is the reason for refusal.
    EXPECT_EQ(
        codeOf([&] { return rules.receiveCylinders(ledger, {.expectedRevision = 5, .scheduleId = "nope"}); }),
        "SCHEDULE_NOT_FOUND");

    clock = at(march(10), 5);
    // The 5th's quota of 6 is swapped: the 4 own empties turn 10 full into 14, and the remaining 2
    // come from deposits.
    const LedgerPtr result = rules.receiveCylinders(ledger, {.expectedRevision = 5, .scheduleId = "s05"});
    EXPECT_EQ(result->revision(), 6);
    // ownEmpty 4 of quota 6: two deposits, the first two in claim order, become kept full ones.
    EXPECT_EQ(counts(result), (Counts{14, 0, 2, 1, 14}));
    // d1 and d2 get the kept full cylinders and d3 keeps waiting with its empty held.
    EXPECT_EQ(claims(result), (std::vector<Claim>{{"d1", true}, {"d2", true}, {"d3", false}}));
    const CylinderMovement& receipt = *result->inventory()->last();
    EXPECT_EQ(receipt.kind(), "receipt");
    EXPECT_EQ(receipt.reason(), "Penukaran tabung dari agen");
    EXPECT_EQ(receipt.scheduleId(), "s05");
    EXPECT_EQ(receipt.at(), clock);
    // The same delivery cannot be received twice, even at the new revision 6.
    EXPECT_EQ(
        codeOf([&] { return rules.receiveCylinders(result, {.expectedRevision = 6, .scheduleId = "s05"}); }),
        "CYLINDER_DELIVERY_ALREADY_RECEIVED");
    // The delivery of the 20th is not due on the 10th.
    EXPECT_EQ(
        codeOf([&] { return rules.receiveCylinders(result, {.expectedRevision = 6, .scheduleId = "s20"}); }),
        "CYLINDER_DELIVERY_NOT_DUE");

    // The 11th is due from 16:00 UTC on the 10th (midnight in UTC+08:00).
    clock = at(march(10), 15, 59, 59'999'999);
    // One microsecond before that boundary the 11th is still not due.
    EXPECT_EQ(
        codeOf([&] { return rules.receiveCylinders(ledger, {.expectedRevision = 5, .scheduleId = "s11"}); }),
        "CYLINDER_DELIVERY_NOT_DUE");
    clock = at(march(10), 16);
    // At 16:00 it is due; its quota of 1 takes one own empty, giving 11 full and 3 empties, and
    // leaves all three deposits held.
    EXPECT_EQ(counts(rules.receiveCylinders(ledger, {.expectedRevision = 5, .scheduleId = "s11"})),
              (Counts{11, 3, 0, 3, 14}));

    // Quota 6 but only 3 own empties and one deposit.
    const LedgerPtr short1 = opened({deposited("d1")}, 10, 3, schedules());
    // 3 own empties plus 1 deposit cover only 4 of the 6 the quota needs, and with no received
    // amount nothing is swapped.
    EXPECT_EQ(
        codeOf([&] { return rules.receiveCylinders(short1, {.expectedRevision = 5, .scheduleId = "s05"}); }),
        "CYLINDER_EMPTY_INSUFFICIENT");
}

TEST_F(CylinderRulesTest, OrderRulesKeepTheJournalInStep)
{
    // Opened with n1 plain and d1 deposited, both on the 12th, giving revision 5.
    const LedgerPtr ledger = opened({unit("n1", "s12"), deposited("d1")}, 10, 5);
    // 03:00 on the 10th lies after the opening, so the order rules below may add journal entries.
    clock = at(march(10), 3);

    // Two deposited units of one batch: two deposit entries at one instant with their own ids.
    const std::size_t before = ledger->inventory()->size();
    // One draft of quantity 2 with a deposit makes two units, each bringing its own empty.
    const LedgerPtr batch = rules.addBatch(
        ledger, {.expectedRevision = 5,
                 .today = today,
                 .scheduleId = "s12",
                 .drafts = {CustomerOrderDraft({.name = "SITI", .quantity = 2, .deposited = true})}});
    // Asserted so that both new entries can be read by index below.
    ASSERT_EQ(batch->inventory()->size(), before + 2);
    const auto first = batch->inventory()->movement(before);
    const auto second = batch->inventory()->movement(before + 1);
    EXPECT_EQ(first->kind(), "deposit");
    EXPECT_EQ(first->reason(), "Titipan tabung kosong");
    // Both deposit entries carry the same time but distinct ids.
    EXPECT_EQ(first->at(), second->at());
    EXPECT_NE(first->id(), second->id());
    // Held deposits go from 1 to 3 while the own stock stays at 10 full and 5 empties.
    EXPECT_EQ(counts(batch), (Counts{10, 5, 0, 3, 15}));

    // A pickup without claim: the customer brings an empty and takes an own full one.
    EXPECT_EQ(
        counts(rules.confirmPickup(
            ledger, {.expectedRevision = 5, .expectedUnitRevision = 1, .today = today, .unitId = "n1"})),
        (Counts{9, 6, 0, 1, 15}));
    // With claim false the deposited empty becomes the base's own.
    EXPECT_EQ(
        counts(rules.confirmPickup(
            ledger, {.expectedRevision = 5, .expectedUnitRevision = 1, .today = today, .unitId = "d1"})),
        (Counts{9, 6, 0, 0, 15}));
    // Editing the deposit away returns the empty; switching it on holds one.
    EXPECT_EQ(counts(rules.editOrder(ledger, {.expectedRevision = 5,
                                              .expectedUnitRevision = 1,
                                              .unitId = "d1",
                                              .name = "BUDI",
                                              .paid = false,
                                              .deposited = false})),
              (Counts{10, 5, 0, 0, 15}));
    // Marking n1 as deposited holds one more empty, so the held deposits go from 1 to 2.
    EXPECT_EQ(counts(rules.editOrder(ledger, {.expectedRevision = 5,
                                              .expectedUnitRevision = 1,
                                              .unitId = "n1",
                                              .name = "BUDI",
                                              .paid = false,
                                              .deposited = true})),
              (Counts{10, 5, 0, 2, 15}));
    // Cancelling a deposited unit gives the empty back.
    EXPECT_EQ(
        counts(rules.cancelOrder(ledger, {.expectedRevision = 5, .expectedUnitRevision = 1, .unitId = "d1"})),
        (Counts{10, 5, 0, 0, 15}));
    // Moves do not touch the stock.
    EXPECT_EQ(rules
                  .rescheduleOrder(ledger, {.expectedRevision = 5,
                                            .expectedUnitRevision = 1,
                                            .today = today,
                                            .unitId = "d1",
                                            .targetScheduleId = "s20"})
                  ->inventory(),
              ledger->inventory());

    // A journal entry can never go back in time: the rule fails as a whole.
    clock = at(march(10), 1);
    // At 01:00 the pickup of n1, which needs a new entry, would go before the opening, so the
    // whole pickup is refused with the clock code.
    EXPECT_EQ(codeOf([&] {
                  return rules.confirmPickup(
                      ledger,
                      {.expectedRevision = 5, .expectedUnitRevision = 1, .today = today, .unitId = "n1"});
              }),
              "EVENT_CLOCK_BEFORE_HISTORY");
}

TEST_F(CylinderRulesTest, PickupsAndReturnsOfKeptFullCylinders)
{
    // No own empties: the receipt of quota 1 exchanges d1's deposit; d2's stays.
    const LedgerPtr ledger =
        opened({deposited("d1"), deposited("d2"), unit("n1", "s12")}, 0, 0,
               {schedule("s05", march(5), 1), schedule("s12", march(12)), schedule("s20", march(20))});
    // With no own empties, the quota of 1 can only be met from a deposit, and d1 comes first.
    const LedgerPtr received = rules.receiveCylinders(ledger, {.expectedRevision = 5, .scheduleId = "s05"});
    EXPECT_EQ(claims(received), (std::vector<Claim>{{"d1", true}, {"d2", false}}));
    // One full cylinder is now kept for d1, d2's empty is still held and the own stock stays at
    // zero.
    EXPECT_EQ(counts(received), (Counts{0, 0, 1, 1, 0}));

    // A pickup with claim true takes the kept full cylinder only.
    EXPECT_EQ(
        counts(rules.confirmPickup(
            received, {.expectedRevision = 6, .expectedUnitRevision = 1, .today = today, .unitId = "d1"})),
        (Counts{0, 0, 0, 1, 0}));
    // No own full cylinder and no claim: the pickup is refused.
    EXPECT_EQ(codeOf([&] {
                  // n1 has no claim and there is no own full cylinder to hand over.
                  return rules.confirmPickup(
                      received,
                      {.expectedRevision = 6, .expectedUnitRevision = 1, .today = today, .unitId = "n1"});
              }),
              "CYLINDER_STOCK_INSUFFICIENT");

    // Cancelling d1 with no own empty hands out d2's empty; the full cylinder is now kept for d2.
    const LedgerPtr cancelled =
        rules.cancelOrder(received, {.expectedRevision = 6, .expectedUnitRevision = 1, .unitId = "d1"});
    // d1's kept full cylinder passes to d2, whose claim becomes true, and d1 leaves the claims.
    EXPECT_EQ(claims(cancelled), (std::vector<Claim>{{"d2", true}}));
    // Nothing is held any more, and the one kept full cylinder is d2's.
    EXPECT_EQ(counts(cancelled), (Counts{0, 0, 1, 0, 0}));
    // Now there is no empty at all to hand back for d2.
    EXPECT_EQ(codeOf([&] {
                  // d2's deposited empty was handed to d1's customer, so cancelling d2 has no
                  // empty to give back.
                  return rules.cancelOrder(
                      cancelled, {.expectedRevision = 7, .expectedUnitRevision = 1, .unitId = "d2"});
              }),
              "CYLINDER_RETURN_EMPTY_INSUFFICIENT");
    // Switching the deposit off meets the same shortage as cancelling.
    EXPECT_EQ(codeOf([&] {
                  return rules.editOrder(cancelled, {.expectedRevision = 7,
                                                     .expectedUnitRevision = 1,
                                                     .unitId = "d2",
                                                     .name = "BUDI",
                                                     .paid = false,
                                                     .deposited = false});
              }),
              "CYLINDER_RETURN_EMPTY_INSUFFICIENT");
}

TEST_F(CylinderRulesTest, ADepositCannotBeHeldTwice)
{
    // A stored journal that already holds an empty for n1, whose order is not marked deposited.
    const LedgerPtr plain = marchLedger({unit("n1", "s12")});
    // A journal built by hand: one opening entry that holds one customer empty and an unclaimed
    // claim for n1.
    CylinderInventory journal(std::vector<CylinderMovement>{CylinderMovement({.id = "m1",
                                                                              .kind = "opening",
                                                                              .reason = "Saldo awal tabung",
                                                                              .at = orderTime,
                                                                              .customerEmpty = 1,
                                                                              .claims = {{"n1", false}}})});
    // next swaps in this journal; the edit below names revision 5 as current.
    const LedgerPtr ledger = plain->next({.inventory = journal});
    // Marking n1 as deposited would hold a second empty for the same unit, so the edit is refused.
    EXPECT_EQ(codeOf([&] {
                  return rules.editOrder(ledger, {.expectedRevision = 5,
                                                  .expectedUnitRevision = 1,
                                                  .unitId = "n1",
                                                  .name = "BUDI",
                                                  .paid = false,
                                                  .deposited = true});
              }),
              "CYLINDER_DEPOSIT_ALREADY_HELD");
}

} // namespace
} // namespace korvila::rulestest
