// Orders and customers: addBatch, editOrder, cancelOrder and suggestCustomers.

#include "RulesTestSupport.h"
#include "domain/RulesText.h"

namespace korvila::rulestest {
namespace {

using OrderRulesTest = RulesTest;

// Builds one order line for addBatch; by default it names no existing customer, carries no NIK and
// is neither paid nor deposited, so each case sets only what it tests.
CustomerOrderDraft draft(std::string name, std::int64_t quantity, std::optional<std::string> customerId = {},
                         std::optional<std::string> nik = {}, bool paid = false, bool deposited = false)
{
    return CustomerOrderDraft({.name = std::move(name),
                               .quantity = quantity,
                               .customerId = std::move(customerId),
                               .nik = std::move(nik),
                               .paid = paid,
                               .deposited = deposited});
}

// Reduces suggestions to their names so content and order compare as one vector.
std::vector<std::string> names(const std::vector<CustomerPtr>& customers)
{
    std::vector<std::string> out;
    for (const auto& c : customers)
        out.push_back(c->name());
    return out;
}

TEST(RulesText, OnlyWellFormedUtf8IsStorable)
{
    // Text the ledger document cannot carry must never reach a stored name or reason.
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {
        {"BUDI", true},
        {"\xC3\x91"
         "AND\xC3\x9A",
         true},
        {"\xF0\x9F\x98\x80", true},  // U+1F600
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // cut short
        {"\x80", false},             // a lone continuation byte
    };
    // Each failure message carries the text, so a wrong verdict shows which sequence was
    // misjudged.
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
    // Case mapping reaches past ASCII: multi-byte lowercase letters must come back as their
    // multi-byte uppercase forms, with ASCII letters and blanks converted or kept in place.
    EXPECT_EQ(upperText("budi \xC3\xB1"
                        "and\xC3\xBA \xC5\x82\xC4\x85ka \xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD"),
              "BUDI \xC3\x91"
              "AND\xC3\x9A \xC5\x81\xC4\x84KA \xD0\x98\xD0\x92\xD0\x90\xD0\x9D");
    EXPECT_EQ(lowerText("BUDI \xC3\x91 \xC5\x81"), "budi \xC3\xB1 \xC5\x82");
    // One two-byte sequence, one ASCII letter and one four-byte sequence count as 3 characters
    // although the string holds 7 bytes, so the count is of code points, not bytes.
    EXPECT_EQ(characterCount("\xC3\x91"
                             "A\xF0\x9F\x98\x80"),
              3u);
}

TEST_F(OrderRulesTest, SuggestCustomersMatchesNamePrefixesSortedByName)
{
    const LedgerPtr ledger = Ledger::create({.currentPeriod = "2025_03",
                                             .customers = {std::make_shared<const Customer>("1", "BURHAN"),
                                                           std::make_shared<const Customer>("2", "ABU"),
                                                           std::make_shared<const Customer>("3", "Budi"),
                                                           std::make_shared<const Customer>("4", "SUBU")}});
    // Matching ignores case and needs a prefix: "ABU" and "SUBU" contain "BU" but do not start
    // with it. Sorting ignores case too, since plain byte order would put "BURHAN" before "Budi".
    EXPECT_EQ(names(OrderRules::suggestCustomers(*ledger, "bu")),
              (std::vector<std::string>{"Budi", "BURHAN"}));
    // The query is trimmed and then matched case-insensitively, so "  BUR " finds only BURHAN.
    EXPECT_EQ(names(OrderRules::suggestCustomers(*ledger, "  BUR ")), std::vector<std::string>{"BURHAN"});
    // A blank query suggests nothing rather than every customer.
    EXPECT_TRUE(OrderRules::suggestCustomers(*ledger, "   ").empty());
    EXPECT_TRUE(OrderRules::suggestCustomers(*ledger, "x").empty());
}

TEST_F(OrderRulesTest, AddBatchRefusesInOrder)
{
    // s12 has 4 free places; s05 lies in the past; s30 is closed; a02 belongs to April.
    const LedgerPtr ledger =
        marchLedger(unitsOn("s12", 6), {schedule("s05", march(5)), schedule("s12", march(12)),
                                        schedule("s30", march(30), 5, true), schedule("a02", april(2))});
    // Returns a deferred call instead of calling at once, so each case runs inside codeOf; the
    // defaults are the open schedule s12 and revision 4, the ledger's current one, as the success
    // test's result of 5 shows.
    const auto add = [&](std::vector<CustomerOrderDraft> drafts, std::string scheduleId = "s12",
                         std::int64_t rev = 4) {
        // The inner lambda copies the drafts, schedule id, revision and ledger pointer, so it
        // stays usable after add returns; this gives it the fixture's rules.
        return [=, this] {
            return rules.addBatch(
                ledger,
                {.expectedRevision = rev, .today = today, .scheduleId = scheduleId, .drafts = drafts});
        };
    };
    // A single one-place line, valid on its own, so cases using it can fail only on revision,
    // schedule or period.
    const std::vector<CustomerOrderDraft> one{draft("SITI", 1)};
    // A case's input passes the conditions of the cases listed above it; for example "quantity 0"
    // uses the current revision and the open schedule s12, so only the line itself is at fault.
    const struct
    {
        const char* name;
        std::function<LedgerPtr()> call;
        // The RuleViolation code the call must throw.
        std::string code;
    } cases[] = {
        {"stale revision", add(one, "s12", 5), "REVISION_CONFLICT"},
        {"unknown schedule", add(one, "nope"), "SCHEDULE_NOT_FOUND"},
        {"past schedule", add(one, "s05"), "SCHEDULE_NOT_ORDERABLE"},
        {"closed schedule", add(one, "s30"), "SCHEDULE_NOT_ORDERABLE"},
        {"schedule of another period", add(one, "a02"), "PERIOD_NOT_ORDERABLE"},
        {"no lines", add({}), "INVALID_BATCH"},
        {"blank name", add({draft("SITI", 1), draft(" \t", 1)}), "INVALID_BATCH"},
        {"quantity 0", add({draft("SITI", 0)}), "INVALID_BATCH"},
        {"name not UTF-8", add({draft("SI\xFFTI", 1)}), "INVALID_BATCH"},
        {"3 + 2 on 4 places", add({draft("SITI", 3), draft("ANI", 2)}), "QUOTA_INSUFFICIENT"},
        {"huge quantities", add({draft("SITI", INT64_MAX), draft("ANI", INT64_MAX)}), "QUOTA_INSUFFICIENT"},
        {"malformed NIK", add({draft("SITI", 1, std::nullopt, "1234")}), "INVALID_NIK"},
        {"unknown customer", add({draft("SITI", 1, "c-nobody")}), "CUSTOMER_NOT_FOUND"},
        {"other NIK", add({draft("BUDI", 1, "c-budi", "3201012345678999")}), "CUSTOMER_NIK_REQUIRES_UPDATE"},
        {"NIK for a customer without", add({draft("BURHAN", 1, "c-burhan", "3201012345678999")}),
         "CUSTOMER_NIK_REQUIRES_UPDATE"},
        // A later line's fault refuses the whole batch.
        {"second line malformed NIK", add({draft("SITI", 1), draft("ANI", 1, std::nullopt, "12")}),
         "INVALID_NIK"},
    };
    // Revision 5 is ahead of the ledger yet still refused, as any mismatch is; two INT64_MAX
    // quantities must not overflow into a sum that fits the 4 places; and a customer with no
    // stored NIK cannot gain one through a batch line.
    for (const auto& c : cases)
        EXPECT_EQ(codeOf(c.call), c.code) << c.name;
}

TEST_F(OrderRulesTest, AddBatchCreatesCustomersAndNumberedUnitsSharingOneBatch)
{
    // Five units already sit on s12, so the five new units, 3 + 1 + 1, fill it, as the final check
    // of remaining places confirms.
    const LedgerPtr ledger = marchLedger(unitsOn("s12", 5));
    // Three lines: a new customer with padded name and NIK, paid and deposited; then two lines for
    // the existing c-budi, one with a different typed name and no NIK, one repeating the stored
    // name and NIK, which is accepted.
    const LedgerPtr result = rules.addBatch(
        ledger, {.expectedRevision = 4,
                 .today = today,
                 .scheduleId = "s12",
                 .drafts = {draft("  SITI ", 3, std::nullopt, " 3201 0123 4567 8902 ", true, true),
                            draft("budi typed", 1, "c-budi", std::nullopt, false, false),
                            draft("BUDI", 1, "c-budi", "3201012345678901")}});
    // One successful call raises the ledger revision by exactly one, from 4 to 5.
    EXPECT_EQ(result->revision(), 5);
    // Ids in order: the batch, the new customer, then the units.
    ASSERT_EQ(result->customers().size(), 4u);
    // Three existing customers plus the new one; it is appended last, its name trimmed and its NIK
    // normalized.
    EXPECT_EQ(*result->customers()[3], Customer("id-2", "SITI", "3201012345678902"));
    // Five prior units plus 3 + 1 + 1 new ones make 10.
    ASSERT_EQ(result->units().size(), 10u);
    // SITI's three units take indices 5 to 7 and ids id-3 to id-5, so the middle one is id-4; a
    // line of quantity 3 numbers its display names 1 to 3, and the unit copies the line's paid and
    // deposited flags.
    const OrderUnit::Fields siti2{.id = "id-4",
                                  .customerId = "id-2",
                                  .customerName = "SITI",
                                  .displayName = "SITI 2",
                                  .scheduleId = "s12",
                                  .batchId = "id-1",
                                  .nik = "3201012345678902",
                                  .paid = true,
                                  .deposited = true,
                                  .orderedAt = clock,
                                  .originalScheduleId = "s12"};
    EXPECT_EQ(result->units()[6]->fields(), siti2);
    EXPECT_EQ(result->units()[5]->displayName(), "SITI 1");
    EXPECT_EQ(result->units()[7]->displayName(), "SITI 3");
    // An existing customer keeps the stored name and NIK; a line of one gets the plain name.
    const OrderUnit::Fields budi{.id = "id-6",
                                 .customerId = "c-budi",
                                 .customerName = "BUDI",
                                 .displayName = "BUDI",
                                 .scheduleId = "s12",
                                 .batchId = "id-1",
                                 .nik = "3201012345678901",
                                 .orderedAt = clock,
                                 .originalScheduleId = "s12"};
    // The "budi typed" line yields customerName BUDI and the stored NIK although it gave none;
    // paid and deposited keep their false defaults.
    EXPECT_EQ(result->units()[8]->fields(), budi);
    // The last line's single unit takes the next id after id-6.
    EXPECT_EQ(result->units()[9]->id(), "id-7");
    EXPECT_EQ(result->remaining("s12"), 0);
}

TEST_F(OrderRulesTest, AddBatchLineMayNameACustomerCreatedEarlierInTheCall)
{
    // The batch id is id-1, so the first new customer gets id-2.
    const LedgerPtr result =
        rules.addBatch(marchLedger(), {.expectedRevision = 4,
                                       .today = today,
                                       .scheduleId = "s12",
                                       .drafts = {draft("SITI", 1), draft("SITI", 2, "id-2")}});
    // Three existing customers plus one: the second line reuses id-2 instead of creating another.
    EXPECT_EQ(result->customers().size(), 4u);
    // With no prior units, index 0 is the first line's unit and indices 1 and 2 hold the second
    // line's two, so index 2 is that line's second unit, SITI 2.
    EXPECT_EQ(result->units()[2]->customerId(), "id-2");
    EXPECT_EQ(result->units()[2]->displayName(), "SITI 2");
}

TEST_F(OrderRulesTest, EditOrderRefusesInOrder)
{
    auto cancelled = unitFields("cancelled", "s12");
    cancelled.cancelled = true;
    auto carried = unitFields("carried", "s12");
    carried.carriedOut = true;
    auto picked = unitFields("picked", "s12");
    // Picked up and paid, with a pick-up time, so only the paid check can refuse an edit to it.
    picked.pickedUp = picked.paid = true;
    picked.pickedUpAt = orderTime;
    auto open = unitFields("open", "s12");
    // "open" sits at revision 3, so its cases below pass unit revision 3 to get past the unit
    // revision check.
    open.revision = 3;
    const LedgerPtr ledger = marchLedger({unit(cancelled), unit(carried), unit(picked), unit(open)});
    // The defaults make an edit that passes every check on a unit at revision 1 in a ledger at
    // revision 4, so each case changes only the argument it tests.
    const auto edit = [&](std::string id, std::string name = "ANDI", bool paid = true,
                          std::int64_t unitRev = 1, std::optional<std::string> nik = std::nullopt,
                          std::int64_t rev = 4) {
        return [=, this] {
            return rules.editOrder(ledger, {.expectedRevision = rev,
                                            .expectedUnitRevision = unitRev,
                                            .unitId = id,
                                            .name = name,
                                            .nik = nik,
                                            .paid = paid,
                                            .deposited = false});
        };
    };
    // As with addBatch, each case passes the checks of those above it; "stale ledger" passes unit
    // revision 3 so only the ledger revision is wrong.
    const struct
    {
        const char* name;
        std::function<LedgerPtr()> call;
        std::string code;
    } cases[] = {
        {"stale ledger", edit("open", "ANDI", true, 3, std::nullopt, 3), "REVISION_CONFLICT"},
        {"unknown unit", edit("nope"), "ORDER_NOT_FOUND"},
        {"stale unit", edit("open", "ANDI", true, 2), "REVISION_CONFLICT"},
        {"cancelled", edit("cancelled"), "ORDER_NOT_ACTIVE"},
        {"carried out", edit("carried"), "ORDER_NOT_ACTIVE"},
        {"picked up made unpaid", edit("picked", "ANDI", false), "PICKED_ORDER_MUST_REMAIN_PAID"},
        {"blank name", edit("open", " \xC2\xA0 ", true, 3), "INVALID_CUSTOMER_NAME"},
        {"121 characters", edit("open", std::string(121, 'a'), true, 3), "INVALID_CUSTOMER_NAME"},
        {"name not UTF-8", edit("open", "AN\xC3", true, 3), "INVALID_CUSTOMER_NAME"},
        {"malformed NIK", edit("open", "ANDI", true, 3, "12 34"), "INVALID_NIK"},
    };
    // The blank name counts a no-break space as blank; 121 one-byte characters exceed the limit
    // that 120 two-byte characters meet later; "AN\xC3" ends in a cut-short sequence.
    for (const auto& c : cases)
        EXPECT_EQ(codeOf(c.call), c.code) << c.name;
    // A picked-up unit can still be edited while it stays paid.
    EXPECT_EQ(rules
                  .editOrder(ledger, {.expectedRevision = 4,
                                      .expectedUnitRevision = 1,
                                      .unitId = "picked",
                                      .name = "andi",
                                      .paid = true,
                                      .deposited = false})
                  ->unit("picked")
                  ->customerName(),
              "ANDI");
}

TEST_F(OrderRulesTest, EditOrderRenamesUnitAndCustomerKeepingTheOrdinal)
{
    auto second = unitFields("u2", "s12");
    second.displayName = "BUDI 2";
    auto plain = unitFields("u3", "s12");
    auto odd = unitFields("u4", "s12");
    // u2 carries the ordinal 2; u3 keeps the display name unitFields gives it.
    odd.displayName = "BUDI 2A"; // not a blank and digits: no ordinal to keep
    const LedgerPtr ledger = marchLedger({unit(second), unit(plain), unit(odd)});

    // Edits u2 with a padded lowercase name and sets both flags.
    const LedgerPtr renamed = rules.editOrder(ledger, {.expectedRevision = 4,
                                                       .expectedUnitRevision = 1,
                                                       .unitId = "u2",
                                                       .name = "andi ",
                                                       .paid = true,
                                                       .deposited = true});
    const OrderUnit& u2 = *renamed->unit("u2");
    EXPECT_EQ(u2.customerName(), "ANDI");
    // The ordinal suffix " 2" is kept after the new name.
    EXPECT_EQ(u2.displayName(), "ANDI 2");
    EXPECT_EQ(u2.nik(), std::nullopt); // no NIK removes it
    EXPECT_TRUE(u2.paid());
    EXPECT_TRUE(u2.deposited());
    // The unit's revision goes from 1 to 2 on a successful edit.
    EXPECT_EQ(u2.revision(), 2);
    // The edit also rewrites the customer record c-budi, first in the list.
    EXPECT_EQ(*renamed->customers()[0], Customer("c-budi", "ANDI"));
    // Other units of the customer keep their own name and NIK.
    EXPECT_EQ(renamed->unit("u3"), ledger->unit("u3"));

    // Without an ordinal suffix the display name becomes the new name alone.
    EXPECT_EQ(rules
                  .editOrder(ledger, {.expectedRevision = 4,
                                      .expectedUnitRevision = 1,
                                      .unitId = "u3",
                                      .name = "andi",
                                      .paid = false,
                                      .deposited = false})
                  ->unit("u3")
                  ->displayName(),
              "ANDI");
    // " 2A" is not blank and digits, so the suffix is dropped.
    EXPECT_EQ(rules
                  .editOrder(ledger, {.expectedRevision = 4,
                                      .expectedUnitRevision = 1,
                                      .unitId = "u4",
                                      .name = "andi",
                                      .paid = false,
                                      .deposited = false})
                  ->unit("u4")
                  ->displayName(),
              "ANDI");
    // Every edit starts from the original ledger, which earlier calls left unchanged, so revision
    // 4 and unit revision 1 still match.
    const LedgerPtr accented = rules.editOrder(ledger, {.expectedRevision = 4,
                                                        .expectedUnitRevision = 1,
                                                        .unitId = "u3",
                                                        .name = "\xC3\xB1"
                                                                "and\xC3\xBA",
                                                        .nik = "3201 0123 4567 8903",
                                                        .paid = false,
                                                        .deposited = false});
    // Uppercasing applies to the multi-byte letters as well.
    EXPECT_EQ(accented->unit("u3")->customerName(), "\xC3\x91"
                                                    "AND\xC3\x9A");
    EXPECT_EQ(accented->unit("u3")->nik(), "3201012345678903");
    // The normalized NIK is written to the customer record as well as to the unit.
    EXPECT_EQ(accented->customers()[0]->nik(), "3201012345678903");
    // 120 characters (here two-byte ones) are allowed.
    std::string longName;
    // 120 two-byte characters make 240 bytes; the limit counts characters, since 121 one-byte ones
    // failed above.
    for (int i = 0; i < 120; ++i)
        longName += "\xC3\xA9";
    // codeOf yields "OK" when the call returns without a violation.
    EXPECT_EQ(codeOf([&] {
                  return rules.editOrder(ledger, {.expectedRevision = 4,
                                                  .expectedUnitRevision = 1,
                                                  .unitId = "u3",
                                                  .name = longName,
                                                  .paid = false,
                                                  .deposited = false});
              }),
              "OK");
}

TEST_F(OrderRulesTest, CancelOrder)
{
    auto picked = unitFields("picked", "s12");
    picked.pickedUp = picked.paid = true;
    picked.pickedUpAt = orderTime;
    // Two units on s12: the picked-up one and an open u1 at revision 1.
    const LedgerPtr ledger = marchLedger({unit(picked), unit("u1", "s12")});
    // Ledger revision 3 is stale against the current 4.
    EXPECT_EQ(codeOf([&] {
                  return rules.cancelOrder(
                      ledger, {.expectedRevision = 3, .expectedUnitRevision = 1, .unitId = "u1"});
              }),
              "REVISION_CONFLICT");
    EXPECT_EQ(codeOf([&] {
                  return rules.cancelOrder(
                      ledger, {.expectedRevision = 4, .expectedUnitRevision = 1, .unitId = "nope"});
              }),
              "ORDER_NOT_FOUND");
    EXPECT_EQ(codeOf([&] {
                  return rules.cancelOrder(
                      ledger, {.expectedRevision = 4, .expectedUnitRevision = 2, .unitId = "u1"});
              }),
              "REVISION_CONFLICT");
    // A picked-up unit cannot be cancelled, even with both revisions current.
    EXPECT_EQ(codeOf([&] {
                  return rules.cancelOrder(
                      ledger, {.expectedRevision = 4, .expectedUnitRevision = 1, .unitId = "picked"});
              }),
              "ORDER_NOT_MOVABLE");

    const LedgerPtr cancelled =
        rules.cancelOrder(ledger, {.expectedRevision = 4, .expectedUnitRevision = 1, .unitId = "u1"});
    EXPECT_TRUE(cancelled->unit("u1")->cancelled());
    // Cancelling bumps the unit revision from 1 to 2.
    EXPECT_EQ(cancelled->unit("u1")->revision(), 2);
    // Booking on s12 falls from 2 to 1: the cancelled unit no longer counts, the picked-up one
    // still does.
    EXPECT_EQ(cancelled->booked("s12"), 1);
    // Cancelling again with the revision that was shown fails on the unit's revision.
    EXPECT_EQ(codeOf([&] {
                  // The new ledger is at revision 5, so only the unit revision 1 is stale.
                  return rules.cancelOrder(
                      cancelled, {.expectedRevision = 5, .expectedUnitRevision = 1, .unitId = "u1"});
              }),
              "REVISION_CONFLICT");
    // With both revisions current, a cancelled unit is refused as not movable.
    EXPECT_EQ(codeOf([&] {
                  return rules.cancelOrder(
                      cancelled, {.expectedRevision = 5, .expectedUnitRevision = 2, .unitId = "u1"});
              }),
              "ORDER_NOT_MOVABLE");
}

} // namespace
} // namespace korvila::rulestest
