// The cylinder journal: replay checks, claim order, returns, automatic entries, and the cached
// balance against a plain full replay on generated journals.
#include "domain/CylinderInventory.h"

#include "ModelTestSupport.h"
#include "domain/Ids.h"
#include "domain/Ledger.h"
#include "domain/Text.h"
#include "domain/testing/LedgerGenerator.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace korvila {
namespace {

using namespace std::chrono;
using test::at;
using test::day;
using M = CylinderMovement::Fields;

const Instant t0 = at("2025-03-01T08:00:00.000Z");

// Builds an opening movement in which every claim passed counts as a customer empty, so callers
// pass only false claims; a true claim would leave customerFull at 0 against one full claim and
// fail the replay. Example: opening(10, 5, {a, b, c}) gives customerEmpty 3 and assets 15.
CylinderMovement opening(std::int64_t full, std::int64_t empty, CylinderMovement::ClaimChanges claims = {})
{
    const auto d = static_cast<std::int64_t>(claims.size());
    return CylinderMovement({.id = "open",
                             .kind = "opening",
                             .reason = "Saldo awal tabung",
                             .at = t0,
                             .ownFull = full,
                             .ownEmpty = empty,
                             .customerEmpty = d,
                             .assets = full + empty,
                             .claims = std::move(claims)});
}

// Fills the kind, reason and time a test leaves unset, so each case names only the field it
// breaks. A reason of " \t" is not empty and is kept, and the default time t0 + 1h sits after the
// opening.
CylinderMovement entry(M f)
{
    if (f.kind.empty())
        f.kind = "adjustment";
    if (f.reason.empty())
        f.reason = "Koreksi";
    if (f.at == Instant{})
        f.at = t0 + 1h;
    return CylinderMovement(std::move(f));
}

// A deposit adds one customer empty together with a new false claim for the unit, so customer
// totals and the claim count stay equal.
CylinderMovement deposit(std::string id, std::string unit, Instant when = t0 + 1h)
{
    return entry(
        {.id = std::move(id), .kind = "deposit", .at = when, .customerEmpty = 1, .claims = {{unit, false}}});
}

// A plain replay, written for the test: the reference the cached balance must equal.
struct Replayed
{
    // Empty when the replay succeeds; otherwise it holds the rule code of the first movement that
    // failed.
    std::string code;
    std::int64_t ownFull = 0, ownEmpty = 0, customerFull = 0, customerEmpty = 0, assets = 0;
    std::vector<Claim> claims;
};

// Checks and applies movements one by one and stops at the first failure. Structural faults give
// INVALID_CYLINDER_HISTORY, and a stock fault after the movement is applied gives
// CYLINDER_STOCK_INSUFFICIENT, so a movement that has both faults reports the structural one.
Replayed replay(const std::vector<CylinderMovement>& ms)
{
    Replayed r;
    // An empty journal, or one that does not start with an opening, is refused before any movement
    // is applied.
    if (ms.empty() || ms[0].kind() != "opening") {
        r.code = "INVALID_CYLINDER_HISTORY";
        return r;
    }
    // Ids must be unique across the whole journal, and a schedule may have at most one receipt.
    std::set<std::string> ids, receipts;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        const auto& m = ms[i];
        // Only a strict step back in time fails, so several movements at one instant are accepted.
        if (m.id().empty() || ids.count(m.id()) || isBlank(m.reason()) ||
            (i > 0 && m.at() < ms[i - 1].at()) ||
            (m.kind() == "receipt" && (!m.scheduleId() || receipts.count(*m.scheduleId())))) {
            r.code = "INVALID_CYLINDER_HISTORY";
            return r;
        }
        ids.insert(m.id());
        if (m.kind() == "receipt")
            receipts.insert(*m.scheduleId());
        // A nullopt removes the claim, a known unit is updated in place, and a new unit is
        // appended at the end. This gives the insertion order that ClaimMapKeepsInsertionOrder
        // expects.
        for (const auto& [unit, value] : m.claims()) {
            auto it = std::find_if(r.claims.begin(), r.claims.end(),
                                   [&](const Claim& c) { return c.unitId == unit; });
            if (!value) {
                if (it != r.claims.end())
                    r.claims.erase(it);
            } else if (it != r.claims.end()) {
                it->full = *value;
            } else {
                r.claims.push_back({unit, *value});
            }
        }
        r.ownFull += m.ownFull();
        r.ownEmpty += m.ownEmpty();
        r.customerFull += m.customerFull();
        r.customerEmpty += m.customerEmpty();
        r.assets += m.assets();
        // Counts the true claims, which must equal customerFull.
        std::int64_t full = 0;
        for (const auto& c : r.claims)
            full += c.full;
        // Each running total must lie in 0..1'000'000'000 inclusive. Example: an opening of 10
        // full plus a delta of 1'000'000'000 gives 1'000'000'010, which fails.
        for (auto v : {r.ownFull, r.ownEmpty, r.customerFull, r.customerEmpty, r.assets})
            if (v < 0 || v > 1'000'000'000) {
                r.code = "CYLINDER_STOCK_INSUFFICIENT";
                return r;
            }
        // Own full plus own empty must equal assets, customer cylinders must equal the number of
        // claims, and full claims must equal customerFull. Example: "assets out of step" gives 11
        // + 5 = 16 against assets of 15.
        if (r.ownFull + r.ownEmpty != r.assets ||
            r.customerFull + r.customerEmpty != static_cast<std::int64_t>(r.claims.size()) ||
            full != r.customerFull) {
            r.code = "CYLINDER_STOCK_INSUFFICIENT";
            return r;
        }
    }
    return r;
}

// Compares every accessor of the cached balance with the reference. Per these checks,
// emptyClaims(n) returns the false claims in claim order up to n: asking for one more than exists
// returns them all, and asking for 1 returns the first.
void expectBalance(const CylinderBalance& b, const Replayed& r)
{
    EXPECT_EQ(b.ownFull(), r.ownFull);
    EXPECT_EQ(b.ownEmpty(), r.ownEmpty);
    EXPECT_EQ(b.customerFull(), r.customerFull);
    EXPECT_EQ(b.customerEmpty(), r.customerEmpty);
    EXPECT_EQ(b.assets(), r.assets);
    EXPECT_EQ(b.claims(), r.claims);
    std::vector<Claim> empty;
    for (const auto& c : r.claims)
        if (!c.full)
            empty.push_back(c);
    EXPECT_EQ(b.emptyClaims(empty.size() + 1), empty);
    if (empty.size() > 1) {
        EXPECT_EQ(b.emptyClaims(1), std::vector<Claim>{empty.front()});
    }
    EXPECT_EQ(b.claimCount(), r.claims.size());
    for (const auto& c : r.claims)
        EXPECT_EQ(b.claim(c.unitId), c.full);
}

// Returns the RuleViolation code, or an empty string if f does not throw. Any other exception
// propagates out of the test.
std::string codeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const RuleViolation& e) {
        return e.code();
    }
    return "";
}

TEST(CylinderJournal, RefusesBrokenHistories)
{
    const auto open = opening(10, 5);
    struct Case
    {
        const char* name;
        std::vector<CylinderMovement> journal;
        std::string_view code;
    };
    // "claims out of step" adds a claim without a customer empty. "full claims out of step" adds a
    // true claim while customerFull stays 0. "negative own full" takes 10 - 11 = -1.
    const Case cases[] = {
        {"empty", {}, codes::INVALID_CYLINDER_HISTORY},
        {"first not opening",
         {entry({.id = "a", .ownFull = 1, .assets = 1})},
         codes::INVALID_CYLINDER_HISTORY},
        {"empty id", {open, entry({.id = "", .ownFull = 1, .assets = 1})}, codes::INVALID_CYLINDER_HISTORY},
        {"repeated id",
         {open, entry({.id = "open", .ownFull = 1, .assets = 1})},
         codes::INVALID_CYLINDER_HISTORY},
        {"blank reason",
         {open, entry({.id = "a", .reason = " \t", .ownFull = 1, .assets = 1})},
         codes::INVALID_CYLINDER_HISTORY},
        {"back in time",
         {open, entry({.id = "a", .at = t0 - 1us, .ownFull = 1, .assets = 1})},
         codes::INVALID_CYLINDER_HISTORY},
        {"receipt without schedule",
         {open, entry({.id = "a", .kind = "receipt", .reason = "r"})},
         codes::INVALID_CYLINDER_HISTORY},
        {"two receipts of one schedule",
         {open, entry({.id = "a", .kind = "receipt", .scheduleId = "s"}),
          entry({.id = "b", .kind = "receipt", .scheduleId = "s"})},
         codes::INVALID_CYLINDER_HISTORY},
        {"negative own full",
         {open, entry({.id = "a", .ownFull = -11, .assets = -11})},
         codes::CYLINDER_STOCK_INSUFFICIENT},
        {"assets out of step", {open, entry({.id = "a", .ownFull = 1})}, codes::CYLINDER_STOCK_INSUFFICIENT},
        {"claims out of step",
         {open, entry({.id = "a", .claims = {{"u", false}}})},
         codes::CYLINDER_STOCK_INSUFFICIENT},
        {"full claims out of step",
         {open, entry({.id = "a", .customerEmpty = 1, .claims = {{"u", true}}})},
         codes::CYLINDER_STOCK_INSUFFICIENT},
        {"above a billion",
         {open, entry({.id = "a", .ownFull = 1'000'000'000, .assets = 1'000'000'000})},
         codes::CYLINDER_STOCK_INSUFFICIENT},
        {"huge delta",
         {open, entry({.id = "a", .ownFull = INT64_MAX, .assets = INT64_MAX})},
         codes::CYLINDER_STOCK_INSUFFICIENT},
    };
    for (const auto& c : cases) {
        // Building the inventory replays the journal, and the reference replay must refuse it with
        // the same code.
        EXPECT_EQ(codeOf([&] { CylinderInventory{c.journal}; }), c.code) << c.name;
        EXPECT_EQ(replay(c.journal).code, c.code) << c.name; // the reference agrees
    }
    // Same instant, a receipt per schedule, and kinds that are not interpreted are all fine.
    EXPECT_NO_THROW(
        CylinderInventory({open, entry({.id = "a", .kind = "receipt", .at = t0, .scheduleId = "s"}),
                           entry({.id = "b", .kind = "receipt", .at = t0, .scheduleId = "t"})}));
}

// append reports a step back in time as EVENT_CLOCK_BEFORE_HISTORY, not the code a full replay
// gives. The other faults keep their replay codes.
TEST(CylinderJournal, AppendChecksTheClockThenReplaysTheEntry)
{
    const CylinderInventory inv({opening(10, 5)});
    EXPECT_CODE(inv.append(entry({.id = "a", .at = t0 - 1us, .ownFull = 1, .assets = 1})),
                codes::EVENT_CLOCK_BEFORE_HISTORY);
    EXPECT_CODE(inv.append(entry({.id = "a", .ownFull = -11, .assets = -11})),
                codes::CYLINDER_STOCK_INSUFFICIENT);
    EXPECT_CODE(inv.append(entry({.id = "open", .ownFull = 1, .assets = 1})),
                codes::INVALID_CYLINDER_HISTORY);
    // The same instant as the opening is allowed, and 10 - 10 = 0 sits on the inclusive lower
    // bound. append returns a new inventory and leaves inv untouched.
    const auto next = inv.append(entry({.id = "a", .at = t0, .ownFull = -10, .assets = -10}));
    EXPECT_EQ(next.balance().ownFull(), 0);
    EXPECT_EQ(next.size(), 2u);
    EXPECT_EQ(inv.size(), 1u); // unchanged
    EXPECT_EQ(inv.balance().ownFull(), 10);
}

TEST(CylinderJournal, ClaimMapKeepsInsertionOrder)
{
    // Three empty claims in the opening, so customerEmpty is 3 and assets is 15.
    CylinderInventory inv({opening(10, 5, {{"a", false}, {"b", false}, {"c", false}})});
    // Setting an existing claim keeps its place.
    inv = inv.append(entry({.id = "r",
                            .kind = "receipt",
                            .ownFull = 1,
                            .ownEmpty = -1,
                            .customerFull = 1,
                            .customerEmpty = -1,
                            .scheduleId = "s",
                            .claims = {{"a", true}}}));
    EXPECT_EQ(inv.balance().claims(), (std::vector<Claim>{{"a", true}, {"b", false}, {"c", false}}));
    // Removing and setting again moves it to the end.
    inv = inv.append(entry({.id = "x", .customerFull = -1, .claims = {{"a", std::nullopt}}}));
    EXPECT_FALSE(inv.balance().claim("a"));
    inv = inv.append(deposit("y", "a"));
    EXPECT_EQ(inv.balance().claims(), (std::vector<Claim>{{"b", false}, {"c", false}, {"a", false}}));
    // A movement's own repeated key keeps its first place and last value.
    const CylinderMovement repeated({.id = "z", .claims = {{"p", false}, {"q", true}, {"p", std::nullopt}}});
    EXPECT_EQ(repeated.claims(), (CylinderMovement::ClaimChanges{{"p", std::nullopt}, {"q", true}}));
}

TEST(CylinderJournal, ReturnHandsBackAnEmpty)
{
    // Claims: a false, b true; own empties decide how a true claim is settled.
    auto journal = [](std::int64_t ownEmpty, std::vector<std::pair<std::string, bool>> claims) {
        CylinderMovement::ClaimChanges c;
        std::int64_t full = 0, empty = 0;
        for (auto& [u, v] : claims) {
            c.emplace_back(u, v);
            (v ? full : empty) += 1;
        }
        return CylinderInventory({CylinderMovement({.id = "open",
                                                    .kind = "opening",
                                                    .reason = "Saldo awal tabung",
                                                    .at = t0,
                                                    .ownFull = 10,
                                                    .ownEmpty = ownEmpty,
                                                    .customerFull = full,
                                                    .customerEmpty = empty,
                                                    .assets = 10 + ownEmpty,
                                                    .claims = c})});
    };
    const Instant when = t0 + 1h;
    // A unit with no claim cannot be returned.
    EXPECT_CODE(returnCylinder(journal(1, {}), "a", when, "r"), codes::CYLINDER_DEPOSIT_NOT_HELD);

    // Returning an empty claim removes it and lowers customerEmpty from 1 to 0; own stock is
    // untouched.
    auto b = returnCylinder(journal(0, {{"a", false}}), "a", when, "r").balance();
    EXPECT_EQ(b.customerEmpty(), 0);
    EXPECT_FALSE(b.claim("a"));

    // A full claim settled from own stock: own full goes from 10 to 11, own empty from 2 to 1, and
    // customer full from 1 to 0.
    b = returnCylinder(journal(2, {{"a", true}}), "a", when, "r").balance();
    EXPECT_EQ((std::vector<std::int64_t>{b.ownFull(), b.ownEmpty(), b.customerFull()}),
              (std::vector<std::int64_t>{11, 1, 0}));

    // No own empty: the customer takes the first other deposit's empty, whose unit now has the full one.
    const auto inv =
        returnCylinder(journal(0, {{"x", false}, {"a", true}, {"c", false}, {"d", false}}), "a", when, "r");
    b = inv.balance();
    EXPECT_EQ(b.claims(), (std::vector<Claim>{{"x", true}, {"c", false}, {"d", false}}));
    EXPECT_EQ((std::vector<std::int64_t>{b.ownFull(), b.ownEmpty(), b.customerFull(), b.customerEmpty()}),
              (std::vector<std::int64_t>{10, 0, 1, 2}));
    // The return takes the id and time given to returnCylinder and a fixed reason.
    const auto m = inv.last();
    EXPECT_EQ(m->kind(), "return");
    EXPECT_EQ(m->reason(), "Pengembalian titipan kosong");
    EXPECT_EQ(m->id(), "r");
    EXPECT_EQ(m->at(), when);

    // With no own empty and no other empty claim, the full claim cannot be settled.
    EXPECT_CODE(returnCylinder(journal(0, {{"a", true}}), "a", when, "r"),
                codes::CYLINDER_RETURN_EMPTY_INSUFFICIENT);
}

// A ledger with a journal, for the automatic entries.
struct SyncFixture
{
    LedgerPtr ledger;
    // Counter behind newId, so each call returns a fresh id e1, e2, and so on.
    int next = 0;
    IdSource newId = [this] { return "e" + std::to_string(++next); };

    // Every claim passed must carry a value, because its flag is dereferenced to split customer
    // full from customer empty. The ledger has one customer "c" and one schedule "s".
    SyncFixture(std::int64_t ownFull, std::int64_t ownEmpty, std::vector<UnitPtr> units,
                CylinderMovement::ClaimChanges claims = {})
    {
        std::int64_t full = 0, empty = 0;
        for (auto& [u, v] : claims)
            (*v ? full : empty) += 1;
        CylinderInventory inv({CylinderMovement({.id = "open",
                                                 .kind = "opening",
                                                 .reason = "Saldo awal tabung",
                                                 .at = t0,
                                                 .ownFull = ownFull,
                                                 .ownEmpty = ownEmpty,
                                                 .customerFull = full,
                                                 .customerEmpty = empty,
                                                 .assets = ownFull + ownEmpty,
                                                 .claims = claims})});
        ledger = Ledger::create({.currentPeriod = "2025_03",
                                 .customers = {std::make_shared<const Customer>("c", "Siti")},
                                 .inventory = inv,
                                 .schedules = {std::make_shared<const Schedule>("s", day(2025, 3, 7), 10)},
                                 .units = std::move(units)});
    }

    // The unit list with unit `id` replaced by its change.
    std::vector<UnitPtr> with(const std::string& id, OrderUnit::Changes c) const
    {
        auto units = ledger->units();
        for (auto& u : units)
            if (u->id() == id)
                u = std::make_shared<const OrderUnit>(u->change(std::move(c)));
        return units;
    }

    CylinderInventory sync(const std::vector<UnitPtr>& units)
    {
        // Syncs at t0 + 2h, after the opening, and takes ids from the fixture's counter.
        return syncCylinders(*ledger, units, t0 + 2h, newId);
    }
};

// Every unit belongs to customer c, schedule s and batch b, matching the fixture's single customer
// and schedule.
UnitPtr unit(std::string id, OrderUnit::Fields f = {})
{
    f.id = std::move(id);
    f.customerId = "c";
    f.customerName = f.displayName = "Siti";
    f.scheduleId = f.originalScheduleId = "s";
    f.batchId = "b";
    return std::make_shared<const OrderUnit>(std::move(f));
}

TEST(CylinderSync, PickupsFollowTheClaim)
{
    // Five own full and no own empty, with one empty claim and one full claim: customer empty 1,
    // customer full 1.
    SyncFixture fx(5, 0,
                   {unit("none"), unit("empty", {.deposited = true}), unit("full", {.deposited = true})},
                   {{"empty", false}, {"full", true}});
    auto picked = [&](const std::string& id) {
        return fx.sync(fx.with(id, {.paid = true, .pickedUp = true}));
    };

    // A pickup with no claim: own full goes from 5 to 4 and own empty from 0 to 1; customer counts
    // are unchanged.
    auto b = picked("none").balance();
    EXPECT_EQ((std::vector<std::int64_t>{b.ownFull(), b.ownEmpty(), b.customerEmpty(), b.customerFull()}),
              (std::vector<std::int64_t>{4, 1, 1, 1}));
    // A pickup on an empty claim: own full goes to 4, own empty to 1, and customer empty from 1 to
    // 0; the claim is removed.
    b = picked("empty").balance();
    EXPECT_EQ((std::vector<std::int64_t>{b.ownFull(), b.ownEmpty(), b.customerEmpty(), b.customerFull()}),
              (std::vector<std::int64_t>{4, 1, 0, 1}));
    EXPECT_FALSE(b.claim("empty"));
    // A pickup on a full claim uses no own stock; only customer full drops from 1 to 0.
    b = picked("full").balance();
    EXPECT_EQ((std::vector<std::int64_t>{b.ownFull(), b.ownEmpty(), b.customerEmpty(), b.customerFull()}),
              (std::vector<std::int64_t>{5, 0, 1, 0}));
    const auto inv = picked("full");
    EXPECT_EQ(inv.last()->kind(), "pickup");
    EXPECT_EQ(inv.last()->reason(), "Pengambilan pesanan");
    EXPECT_EQ(inv.last()->at(), t0 + 2h);

    // With no own full cylinder, a pickup without a full claim is refused.
    SyncFixture empty(0, 0, {unit("u")});
    EXPECT_CODE(empty.sync(empty.with("u", {.paid = true, .pickedUp = true})),
                codes::CYLINDER_STOCK_INSUFFICIENT);
}

TEST(CylinderSync, DepositsReturnsAndCancellations)
{
    // Unit held already carries an empty claim that matches its deposited flag.
    SyncFixture fx(5, 0, {unit("a"), unit("held", {.deposited = true})}, {{"held", false}});
    // A batch of two deposited units: two entries at one instant with different ids.
    auto units = fx.ledger->units();
    units.push_back(unit("n1", {.deposited = true}));
    units.push_back(unit("n2", {.deposited = true}));
    auto inv = fx.sync(units);
    ASSERT_EQ(inv.size(), 3u);
    EXPECT_EQ(inv.movement(1)->kind(), "deposit");
    EXPECT_EQ(inv.movement(1)->reason(), "Titipan tabung kosong");
    EXPECT_EQ(inv.movement(1)->at(), inv.movement(2)->at());
    EXPECT_NE(inv.movement(1)->id(), inv.movement(2)->id());
    EXPECT_EQ(inv.balance().claims(), (std::vector<Claim>{{"held", false}, {"n1", false}, {"n2", false}}));

    // Nothing but stock flags makes entries.
    EXPECT_EQ(fx.sync(fx.with("a", {.customerName = "Ayu", .paid = true, .scheduleId = "s"})).size(), 1u);
    // Withdrawing a deposit by an edit, and cancelling a unit with a claim, return it.
    EXPECT_FALSE(fx.sync(fx.with("held", {.deposited = false})).balance().claim("held"));
    EXPECT_EQ(fx.sync(fx.with("held", {.cancelled = true})).last()->kind(), "return");
    // A cancelled unit without claim makes no entry; a unit already holding a claim cannot deposit again.
    EXPECT_EQ(fx.sync(fx.with("a", {.cancelled = true})).size(), 1u);
    // The journal holds a claim for a while the unit is not marked deposited, so marking it
    // deposited finds the claim already held.
    SyncFixture stale(5, 0, {unit("a")}, {{"a", false}});
    EXPECT_CODE(stale.sync(stale.with("a", {.deposited = true})), codes::CYLINDER_DEPOSIT_ALREADY_HELD);
}

TEST(CylinderSync, CancellingAFullClaimWithoutEmptiesFails)
{
    // The full claim a is settled with b's empty, so b turns true and a is removed, as in
    // returnCylinder.
    SyncFixture other(5, 0, {unit("a", {.deposited = true}), unit("b", {.deposited = true})},
                      {{"a", true}, {"b", false}});
    const auto inv = other.sync(other.with("a", {.cancelled = true}));
    EXPECT_EQ(inv.balance().claims(), (std::vector<Claim>{{"b", true}}));
    // No own empty and no other empty claim, so cancelling a fails.
    SyncFixture none(5, 0, {unit("a", {.deposited = true})}, {{"a", true}});
    EXPECT_CODE(none.sync(none.with("a", {.cancelled = true})), codes::CYLINDER_RETURN_EMPTY_INSUFFICIENT);
}

TEST(CylinderJournal, AppendingToAnOlderInventoryLeavesTheNewerOnesAlone)
{
    const CylinderInventory base({opening(10, 5, {{"a", false}})});
    // Two inventories are appended from one base; each keeps its own claims and last movement.
    const auto one = base.append(deposit("d1", "b"));
    const auto other = base.append(entry({.id = "x", .customerEmpty = -1, .claims = {{"a", std::nullopt}}}));
    const auto two = one.append(deposit("d2", "c"));
    EXPECT_EQ(base.balance().claims(), (std::vector<Claim>{{"a", false}}));
    EXPECT_EQ(one.balance().claims(), (std::vector<Claim>{{"a", false}, {"b", false}}));
    EXPECT_EQ(other.balance().claims(), std::vector<Claim>{});
    EXPECT_EQ(two.balance().claims(), (std::vector<Claim>{{"a", false}, {"b", false}, {"c", false}}));
    EXPECT_EQ(other.last()->id(), "x");
    EXPECT_EQ(one.last()->id(), "d1");
    // The id "x" exists only on the other branch.
    EXPECT_NO_THROW(two.append(entry({.id = "x", .ownFull = 1, .assets = 1})));
    // No receipt movement exists on this branch.
    EXPECT_FALSE(one.hasReceipt("s"));
}

// The cached balance equals a full replay after every entry of generated journals, and a broken
// entry fails with the same code whether the journal is replayed whole or the entry appended.
TEST(CylinderJournal, CachedBalanceMatchesFullReplay)
{
    // Twelve seeded generated ledgers; a failure report names its seed.
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const auto l = testing::generateLedger(
            {.seed = seed, .schedules = 5, .units = 60, .journal = 90, .depositedFraction = 0.5});
        std::vector<CylinderMovement> ms;
        for (const auto& m : l->inventory()->movements())
            ms.push_back(*m);
        std::optional<CylinderInventory> grown;
        // Each prefix must replay cleanly. The balance grown by appending and the one rebuilt from
        // the prefix must both equal the reference.
        for (std::size_t k = 1; k <= ms.size(); ++k) {
            std::vector<CylinderMovement> prefix(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(k));
            const Replayed want = replay(prefix);
            ASSERT_EQ(want.code, "") << "generator made a broken journal, seed " << seed;
            // The first pass builds from the opening alone; later passes append one movement to
            // the previous inventory.
            grown = grown ? grown->append(ms[k - 1]) : CylinderInventory(prefix);
            expectBalance(grown->balance(), want);
            expectBalance(CylinderInventory(prefix).balance(), want);
        }

        // Seeded from the same seed, so the mutations repeat run to run.
        std::mt19937_64 rng(seed);
        for (int trial = 0; trial < 40; ++trial) {
            // p lies in 1..size-1, so the opening is never mutated and ms[p - 1] always exists.
            // This needs at least two movements.
            const std::size_t p = 1 + rng() % (ms.size() - 1);
            M f{.id = ms[p].id(),
                .kind = ms[p].kind(),
                .reason = ms[p].reason(),
                .at = ms[p].at(),
                .ownFull = ms[p].ownFull(),
                .ownEmpty = ms[p].ownEmpty(),
                .customerFull = ms[p].customerFull(),
                .customerEmpty = ms[p].customerEmpty(),
                .assets = ms[p].assets(),
                .scheduleId = ms[p].scheduleId(),
                .claims = ms[p].claims()};
            const auto& some = l->units()[rng() % l->units().size()]->id();
            // Each of the eight mutations may or may not break the journal. Examples: own full +1
            // without assets breaks the assets sum, reusing an earlier id repeats an id, and a
            // receipt may duplicate a schedule's receipt. Valid results must then succeed on both
            // paths.
            switch (rng() % 8) {
            case 0:
                f.ownFull += 1;
                break;
            case 1:
                f.customerEmpty -= 1;
                break;
            case 2:
                f.id = ms[rng() % p].id();
                break;
            case 3:
                f.at = ms[p - 1].at() - 1us;
                break;
            case 4:
                f.claims.emplace_back(some, rng() % 2 == 0);
                break;
            case 5:
                f.claims.emplace_back(some, std::nullopt);
                break;
            case 6:
                f.kind = "receipt";
                // Picks one of the first two schedules, which needs at least two; the generator is
                // asked for five.
                f.scheduleId = l->schedules()[rng() % 2]->id();
                break;
            default:
                f.reason = "  ";
                break;
            }
            // The clean prefix before p, then the mutated movement in p's place.
            std::vector<CylinderMovement> broken(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(p));
            const CylinderInventory before(broken);
            broken.push_back(CylinderMovement(f));
            const Replayed want = replay(broken);
            EXPECT_EQ(codeOf([&] { CylinderInventory{broken}; }), want.code);
            // The balance is compared only when append does not throw.
            const std::string appended = codeOf([&] {
                const auto after = before.append(CylinderMovement(f));
                expectBalance(after.balance(), want);
            });
            // Only the clock mutation puts the time before the predecessor, and append reports
            // that before anything the replay would find.
            if (f.at < ms[p - 1].at()) {
                EXPECT_EQ(appended, "EVENT_CLOCK_BEFORE_HISTORY");
            } else {
                EXPECT_EQ(appended, want.code);
            }
        }
    }
}

} // namespace
} // namespace korvila
