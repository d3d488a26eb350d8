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

[[noreturn]] void fail(std::string_view code)
{
    throw RuleViolation(code);
}

constexpr std::int64_t maxCylinders = 1'000'000'000;
constexpr std::size_t maxReason = 240;

} // namespace

LedgerPtr OrderRules::openCylinders(const LedgerPtr& ledger, std::int64_t empty,
                                    std::int64_t expectedRevision, std::int64_t full) const
{
    guard(*ledger, expectedRevision);
    if (ledger->inventory())
        fail(codes::CYLINDER_ALREADY_OPEN);
    if (full < 0 || empty < 0 || full > maxCylinders || empty > maxCylinders || full + empty > maxCylinders)
        fail(codes::INVALID_CYLINDER_AMOUNT);

    CylinderMovement::ClaimChanges claims;
    for (const UnitPtr& unit : ledger->units())
        if (unit->deposited() && unit->canMove())
            claims.emplace_back(unit->id(), false);
    const auto held = static_cast<std::int64_t>(claims.size());
    CylinderMovement opening({.id = newId_(),
                              .kind = std::string(CylinderMovement::opening),
                              .reason = std::string(CylinderMovement::openingReason),
                              .at = now_(),
                              .ownFull = full,
                              .ownEmpty = empty,
                              .customerEmpty = held,
                              .assets = full + empty,
                              .claims = std::move(claims)});
    return ledger->next({.inventory = CylinderInventory(std::vector<CylinderMovement>{std::move(opening)})});
}

LedgerPtr OrderRules::adjustCylinders(const LedgerPtr& ledger, std::int64_t emptyDelta,
                                      std::int64_t expectedRevision, std::int64_t fullDelta,
                                      std::string_view reason) const
{
    guard(*ledger, expectedRevision);
    if (!ledger->inventory())
        fail(codes::CYLINDER_OPENING_REQUIRED);
    const auto outOfRange = [](std::int64_t delta) { return delta < -maxCylinders || delta > maxCylinders; };
    if ((fullDelta == 0 && emptyDelta == 0) || isBlank(reason) || !isValidUtf8(reason) ||
        characterCount(reason) > maxReason || outOfRange(fullDelta) || outOfRange(emptyDelta))
        fail(codes::INVALID_CYLINDER_AMOUNT);
    CylinderMovement adjustment({.id = newId_(),
                                 .kind = std::string(CylinderMovement::adjustment),
                                 .reason = std::string(trimmed(reason)),
                                 .at = now_(),
                                 .ownFull = fullDelta,
                                 .ownEmpty = emptyDelta,
                                 .assets = fullDelta + emptyDelta});
    return ledger->next({.inventory = ledger->inventory()->append(std::move(adjustment))});
}

LedgerPtr OrderRules::receiveCylinders(const LedgerPtr& ledger, std::int64_t expectedRevision,
                                       const std::string& scheduleId) const
{
    guard(*ledger, expectedRevision);
    if (!ledger->inventory())
        fail(codes::CYLINDER_OPENING_REQUIRED);
    const CylinderInventory& inventory = *ledger->inventory();
    const Schedule& schedule = *ledger->schedule(scheduleId);
    const Instant at = now_();
    // A delivery can be received on its business day (UTC+08:00) or later.
    if (schedule.date() > businessDay(at))
        fail(codes::CYLINDER_DELIVERY_NOT_DUE);
    if (inventory.hasReceipt(scheduleId))
        fail(codes::CYLINDER_DELIVERY_ALREADY_RECEIVED);

    const CylinderBalance& balance = inventory.balance();
    const std::int64_t quota = schedule.quota();
    if (balance.ownEmpty() + balance.customerEmpty() < quota)
        fail(codes::CYLINDER_EMPTY_INSUFFICIENT);
    // The base's own empties go first; the rest are customers' deposited empties, whose owners
    // then have a full cylinder kept for them.
    const std::int64_t own = std::min(balance.ownEmpty(), quota);
    const std::int64_t fromDeposits = quota - own;
    CylinderMovement::ClaimChanges claims;
    if (fromDeposits > 0) {
        for (Claim& claim : balance.emptyClaims(static_cast<std::size_t>(fromDeposits)))
            claims.emplace_back(std::move(claim.unitId), true);
    }
    CylinderMovement receipt({.id = newId_(),
                              .kind = std::string(CylinderMovement::receipt),
                              .reason = std::string(CylinderMovement::receiptReason),
                              .at = at,
                              .ownFull = own,
                              .ownEmpty = -own,
                              .customerFull = fromDeposits,
                              .customerEmpty = -fromDeposits,
                              .scheduleId = scheduleId,
                              .claims = std::move(claims)});
    return ledger->next({.inventory = inventory.append(std::move(receipt))});
}

} // namespace korvila
