// A delivery that came short, and a cancellation taken back.

#include "CylinderTestSupport.h"
#include "domain/LedgerCodec.h"

namespace korvila::rulestest {
namespace {

// Fixture for delivery-day rules; its helpers open the journal and receive the 5th's delivery on
// the resulting revision 5.
class DeliveryDayTest : public RulesTest
{
protected:
    // Deliveries of quota 6 on the 5th and 12th; opened with 10 full and `empty` own empties.
    LedgerPtr opened(std::vector<UnitPtr> units, std::int64_t empty)
    {
        const LedgerPtr ledger =
            marchLedger(std::move(units), {schedule("s05", march(5), 6), schedule("s12", march(12), 6)});
        return rules.openCylinders(ledger, {.expectedRevision = 4, .full = 10, .empty = empty});
    }
    // Passing no amount receives the whole quota; a number states how many full cylinders actually
    // came.
    LedgerPtr receive(const LedgerPtr& ledger, std::optional<std::int64_t> received)
    {
        return rules.receiveCylinders(ledger,
                                      {.expectedRevision = 5, .scheduleId = "s05", .received = received});
    }
};

TEST_F(DeliveryDayTest, AShortDeliverySwapsOnlyWhatCame)
{
    // Three deposits and 4 own empties, so a full quota of 6 needs two deposits.
    const LedgerPtr ledger = opened({deposited("d1"), deposited("d2"), deposited("d3")}, 4);
    const struct
    {
        std::optional<std::int64_t> received;
        Counts after;
        std::vector<Claim> claims;
    } cases[] = {
        // The whole quota when nothing is said: 4 own empties, then two deposits.
        {std::nullopt, {14, 0, 2, 1, 14}, {{"d1", true}, {"d2", true}, {"d3", false}}},
        {6, {14, 0, 2, 1, 14}, {{"d1", true}, {"d2", true}, {"d3", false}}},
        {5, {14, 0, 1, 2, 14}, {{"d1", true}, {"d2", false}, {"d3", false}}},
        {4, {14, 0, 0, 3, 14}, {{"d1", false}, {"d2", false}, {"d3", false}}},
        {1, {11, 3, 0, 3, 14}, {{"d1", false}, {"d2", false}, {"d3", false}}},
    };
    // Own empties are swapped first, then deposits in claim order: for 5 received, 4 own empties
    // make 14 full and 0 empties, and the fifth turns d1's deposit into a kept full one, leaving 2
    // held.
    for (const auto& c : cases) {
        const LedgerPtr result = receive(ledger, c.received);
        EXPECT_EQ(counts(result), c.after) << c.received.value_or(-1);
        EXPECT_EQ(result->inventory()->balance().claims(), c.claims) << c.received.value_or(-1);
        // The entry keeps its form: a receipt of the delivery with the fixed reason.
        const CylinderMovement& receipt = *result->inventory()->last();
        EXPECT_EQ(receipt.kind(), "receipt");
        EXPECT_EQ(receipt.reason(), "Penukaran tabung dari agen");
        EXPECT_EQ(receipt.scheduleId(), "s05");
    }
    // A short receipt reads back from the stored document as it was written.
    const LedgerPtr shortOne = receive(ledger, 5);
    // Encoding the ledger to a document and decoding it gives back an equal journal, so the
    // received amount survives storage.
    EXPECT_EQ(*LedgerCodec::fromDocument(LedgerCodec::toDocument(*shortOne))->inventory(),
              *shortOne->inventory());

    // A received amount must lie between 1 and the quota of 6.
    expectCodes({
        {"more than the quota", [&] { return receive(ledger, 7); }, "INVALID_CYLINDER_AMOUNT"},
        {"nothing", [&] { return receive(ledger, 0); }, "INVALID_CYLINDER_AMOUNT"},
        {"negative", [&] { return receive(ledger, -1); }, "INVALID_CYLINDER_AMOUNT"},
    });
    // Three own empties and one deposit: four can be swapped, not five and not the quota.
    const LedgerPtr fewEmpties = opened({deposited("d1")}, 3);
    // Without an amount the whole quota of 6 is asked for, which fails as 5 does.
    expectCodes({
        {"four of six", [&] { return receive(fewEmpties, 4); }, "OK"},
        {"five of six", [&] { return receive(fewEmpties, 5); }, "CYLINDER_EMPTY_INSUFFICIENT"},
        {"the quota", [&] { return receive(fewEmpties, std::nullopt); }, "CYLINDER_EMPTY_INSUFFICIENT"},
    });
}

TEST_F(DeliveryDayTest, RestoringACancellationChecksItAsABooking)
{
    // Builds cancelled units at unit revision 2, which the restore helper expects by default.
    auto cancelledOn = [](std::string id, std::string scheduleId) {
        auto f = unitFields(std::move(id), std::move(scheduleId));
        f.cancelled = true;
        f.revision = 2;
        return f;
    };
    auto badNik = cancelledOn("bad-nik", "s12");
    // A stored NIK of five digits, which restoring checks as a new booking would.
    badNik.nik = "12345";
    // The delivery named "full" has quota 1 and is already taken by "busy"; "a05" lies in April.
    const LedgerPtr ledger = marchLedger(
        {unit(cancelledOn("c12", "s12")), unit(cancelledOn("c05", "s05")), unit(cancelledOn("c-apr", "a05")),
         unit(cancelledOn("c-full", "full")), unit("busy", "full"), unit("open", "s12"), unit(badNik)},
        {schedule("s05", march(5)), schedule("s12", march(12)), schedule("full", march(20), 1),
         schedule("a05", april(5))});
    // Each call returns a closure that restores one unit on the original ledger at revision 4.
    auto restore = [&](std::string unitId, std::int64_t revision = 4, std::int64_t unitRevision = 2) {
        return [=, this] {
            return rules.restoreOrder(ledger, {.expectedRevision = revision,
                                               .expectedUnitRevision = unitRevision,
                                               .today = today,
                                               .unitId = unitId});
        };
    };
    // "open" is passed its real unit revision 1 so that the not-cancelled check is the one
    // reached.
    expectCodes({
        {"stale ledger", restore("c12", 3), "REVISION_CONFLICT"},
        {"unknown unit", restore("nope"), "ORDER_NOT_FOUND"},
        {"stale unit", restore("c12", 4, 1), "REVISION_CONFLICT"},
        {"not cancelled", restore("open", 4, 1), "ORDER_NOT_CANCELLED"},
        {"delivery passed", restore("c05"), "SCHEDULE_NOT_ORDERABLE"},
        {"another month", restore("c-apr"), "PERIOD_NOT_ORDERABLE"},
        {"delivery full", restore("c-full"), "QUOTA_INSUFFICIENT"},
        {"stored NIK malformed", restore("bad-nik"), "INVALID_NIK"},
        {"restorable", restore("c12"), "OK"},
    });

    const LedgerPtr restored = restore("c12")();
    EXPECT_EQ(restored->revision(), 5);
    const OrderUnit& before = unitOf(ledger, "c12");
    const OrderUnit& after = unitOf(restored, "c12");
    EXPECT_FALSE(after.cancelled());
    // Restoring raises the unit's own revision from 2 to 3.
    EXPECT_EQ(after.revision(), 3);
    EXPECT_EQ(restored->units().size(), ledger->units().size());
    // Everything but the flag and the revision is the unit as it was.
    auto expected = before.fields();
    expected.cancelled = false;
    expected.revision = 3;
    EXPECT_EQ(after.fields(), expected);
    // The restored unit takes a place on the 12th again, so one fewer remains.
    EXPECT_EQ(restored->remaining("s12"), ledger->remaining("s12") - 1);
}

TEST_F(DeliveryDayTest, RestoringADepositedOrderTakesTheEmptyInAgain)
{
    const LedgerPtr ledger = opened({deposited("d1"), unit("plain", "s12")}, 4);
    // Before anything, d1's empty is held beside 10 full and 4 own empties.
    ASSERT_EQ(counts(ledger), (Counts{10, 4, 0, 1, 14}));
    clock = at(march(10), 3);
    // Cancelling d1 gives its empty back, so nothing is held.
    const LedgerPtr cancelled =
        rules.cancelOrder(ledger, {.expectedRevision = 5, .expectedUnitRevision = 1, .unitId = "d1"});
    EXPECT_EQ(counts(cancelled), (Counts{10, 4, 0, 0, 14}));
    // A later clock lets the restore add its entry after the cancellation's.
    clock = at(march(10), 4);
    // The cancellation made the ledger revision 6 and d1's unit revision 2.
    const LedgerPtr restored = rules.restoreOrder(
        cancelled, {.expectedRevision = 6, .expectedUnitRevision = 2, .today = today, .unitId = "d1"});
    EXPECT_EQ(counts(restored), (Counts{10, 4, 0, 1, 14}));
    // The deposit is held again and has no full cylinder set aside.
    EXPECT_EQ(restored->inventory()->balance().claims(), (std::vector<Claim>{{"d1", false}}));
    const CylinderMovement& deposit = *restored->inventory()->last();
    EXPECT_EQ(deposit.kind(), "deposit");
    EXPECT_EQ(deposit.reason(), "Titipan tabung kosong");
    EXPECT_EQ(deposit.at(), clock);
    // Exactly one new entry is added.
    EXPECT_EQ(restored->inventory()->size(), cancelled->inventory()->size() + 1);

    // A plain order adds no entry when it comes back.
    const LedgerPtr plainCancelled =
        rules.cancelOrder(restored, {.expectedRevision = 7, .expectedUnitRevision = 1, .unitId = "plain"});
    const LedgerPtr plainRestored = rules.restoreOrder(
        plainCancelled,
        {.expectedRevision = 8, .expectedUnitRevision = 2, .today = today, .unitId = "plain"});
    // The plain order has no deposit, so its restore leaves the journal size as it was.
    EXPECT_EQ(plainRestored->inventory()->size(), plainCancelled->inventory()->size());
}

} // namespace
} // namespace korvila::rulestest
