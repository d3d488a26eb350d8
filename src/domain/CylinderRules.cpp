// CylinderRules: the journal entries that no order change produces (opening, adjustment and the
// receipt of a delivery). They replace only the journal, so they build their result with
// ledger.next(inventory) rather than through the unit sync.

#include "domain/CylinderInventory.h"
#include "domain/OrderRules.h"
#include "domain/RuleViolation.h"
#include "domain/RulesText.h"
#include "domain/Text.h"

#include <algorithm>

namespace korvila {

namespace {

// Each refusal below throws here before `ledger->next` runs, so a broken rule yields no new
// ledger.
[[noreturn]] void fail(std::string_view code)
{
    throw RuleViolation(code);
}

// With each count or delta bounded by this, `full + empty` and `fullDelta + emptyDelta` stay
// within 2'000'000'000.
constexpr std::int64_t maxCylinders = 1'000'000'000;
// The reason is counted in characters by `characterCount`, not in bytes.
constexpr std::size_t maxReason = 240;

} // namespace

LedgerPtr OrderRules::openCylinders(const LedgerPtr& ledger, const OpenCylinders& args) const
{
    guard(*ledger, args.expectedRevision);
    if (ledger->inventory())
        fail(codes::CYLINDER_ALREADY_OPEN);
    // Each count alone may pass while the sum fails. For example, full 600'000'000 and empty
    // 500'000'000 give 1'100'000'000, which is refused.
    if (args.full < 0 || args.empty < 0 || args.full > maxCylinders || args.empty > maxCylinders ||
        args.full + args.empty > maxCylinders)
        fail(codes::INVALID_CYLINDER_AMOUNT);

    // Deposits taken before the journal opened become claims holding an empty, one per deposited
    // unit that can still move. Their count is entered as `customerEmpty`, so three such units
    // open with `customerEmpty` 3 and three claims set to false.
    CylinderMovement::ClaimChanges claims;
    for (const UnitPtr& unit : ledger->units())
        if (unit->deposited() && unit->canMove())
            claims.emplace_back(unit->id(), false);
    const auto held = static_cast<std::int64_t>(claims.size());
    CylinderMovement opening({.id = newId_(),
                              .kind = std::string(CylinderMovement::opening),
                              .reason = std::string(CylinderMovement::openingReason),
                              .at = now_(),
                              .ownFull = args.full,
                              .ownEmpty = args.empty,
                              .customerEmpty = held,
                              .assets = args.full + args.empty,
                              .claims = std::move(claims)});
    // The constructor replays this single entry and applies the history checks that require an
    // opening first.
    return ledger->next({.inventory = CylinderInventory(std::vector<CylinderMovement>{std::move(opening)})});
}

LedgerPtr OrderRules::adjustCylinders(const LedgerPtr& ledger, const AdjustCylinders& args) const
{
    guard(*ledger, args.expectedRevision);
    if (!ledger->inventory())
        fail(codes::CYLINDER_OPENING_REQUIRED);
    const auto outOfRange = [](std::int64_t delta) { return delta < -maxCylinders || delta > maxCylinders; };
    // A change of zero in both counts is refused. The reason is checked before trimming but stored
    // trimmed.
    if ((args.fullDelta == 0 && args.emptyDelta == 0) || isBlank(args.reason) || !isValidUtf8(args.reason) ||
        characterCount(args.reason) > maxReason || outOfRange(args.fullDelta) || outOfRange(args.emptyDelta))
        fail(codes::INVALID_CYLINDER_AMOUNT);
    CylinderMovement adjustment({.id = newId_(),
                                 .kind = std::string(CylinderMovement::adjustment),
                                 .reason = std::string(trimmed(args.reason)),
                                 .at = now_(),
                                 .ownFull = args.fullDelta,
                                 .ownEmpty = args.emptyDelta,
                                 .assets = args.fullDelta + args.emptyDelta});
    // `append` applies the entry with the replay checks, so a negative delta that breaks the
    // balance is refused there.
    return ledger->next({.inventory = ledger->inventory()->append(std::move(adjustment))});
}

LedgerPtr OrderRules::receiveCylinders(const LedgerPtr& ledger, const ReceiveCylinders& args) const
{
    guard(*ledger, args.expectedRevision);
    if (!ledger->inventory())
        fail(codes::CYLINDER_OPENING_REQUIRED);
    const CylinderInventory& inventory = *ledger->inventory();
    const Schedule& schedule = *ledger->schedule(args.scheduleId);
    const Instant at = now_();
    // A delivery can be received on its business day (UTC+08:00) or later.
    if (schedule.date() > businessDay(at))
        fail(codes::CYLINDER_DELIVERY_NOT_DUE);
    // A second receipt for one schedule is refused here with its own code, before `append` would
    // reject it as a broken history.
    if (inventory.hasReceipt(args.scheduleId))
        fail(codes::CYLINDER_DELIVERY_ALREADY_RECEIVED);

    const CylinderBalance& balance = inventory.balance();
    // A short delivery swaps only what came; the agent never brings more than the quota.
    const std::int64_t quota = schedule.quota();
    // Without a count the full quota is assumed. With quota 20, no value gives 20, and 25 is
    // refused.
    const std::int64_t received = args.received.value_or(quota);
    if (received < 1 || received > quota)
        fail(codes::INVALID_CYLINDER_AMOUNT);
    // Each full cylinder received replaces an empty one, so the empties at the base must cover the
    // count.
    if (balance.ownEmpty() + balance.customerEmpty() < received)
        fail(codes::CYLINDER_EMPTY_INSUFFICIENT);
    // The base's own empties go first; the rest are customers' deposited empties, whose owners
    // then have a full cylinder kept for them.
    const std::int64_t own = std::min(balance.ownEmpty(), received);
    // For example, with ownEmpty 5 and received 8, own is 5 and fromDeposits is 3.
    const std::int64_t fromDeposits = received - own;
    CylinderMovement::ClaimChanges claims;
    if (fromDeposits > 0) {
        // The first `fromDeposits` claims holding an empty, in claim-map order, switch to a kept
        // full cylinder.
        for (Claim& claim : balance.emptyClaims(static_cast<std::size_t>(fromDeposits)))
            claims.emplace_back(std::move(claim.unitId), true);
    }
    // Empties become fulls within each owner, so the physical count does not change. `scheduleId`
    // is stored so `hasReceipt` can find this delivery.
    CylinderMovement receipt({.id = newId_(),
                              .kind = std::string(CylinderMovement::receipt),
                              .reason = std::string(CylinderMovement::receiptReason),
                              .at = at,
                              .ownFull = own,
                              .ownEmpty = -own,
                              .customerFull = fromDeposits,
                              .customerEmpty = -fromDeposits,
                              .scheduleId = args.scheduleId,
                              .claims = std::move(claims)});
    return ledger->next({.inventory = inventory.append(std::move(receipt))});
}

} // namespace korvila
