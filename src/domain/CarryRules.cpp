// CarryRules: pickup of a unit (from any arrived delivery on a carried unit's path) and the
// carry-over of waiting units to the next open delivery.

#include "domain/OrderRules.h"
#include "domain/RuleViolation.h"
#include "domain/RulesIndex.h"

#include <algorithm>
#include <unordered_map>

namespace korvila {

namespace {

// Throws a RuleViolation carrying the given code and never returns, so every check that calls it
// stops the operation before any new ledger is built.
[[noreturn]] void fail(std::string_view code)
{
    throw RuleViolation(code);
}

} // namespace

// Lists the waiting units first and then the target's units that are already carries, keeping the
// order that preview collected them in.
std::vector<UnitPtr> CarryPreview::carryChoices() const
{
    std::vector<UnitPtr> choices = waiting_;
    for (const UnitPtr& unit : targetUnits_)
        if (unit->isCarry())
            choices.push_back(unit);
    return choices;
}

// Lists the target's own movable units that are not carries, which are the ones carryChoices
// leaves out.
std::vector<UnitPtr> CarryPreview::regularChoices() const
{
    std::vector<UnitPtr> choices;
    for (const UnitPtr& unit : targetUnits_)
        if (!unit->isCarry())
            choices.push_back(unit);
    return choices;
}

// Fails for a unit that cannot move. It collects the distinct schedules on the unit's path
// (original, current, then each transfer's from and to) and keeps those dated today or earlier. It
// returns them by date, one slot each, with the free places and whether the slot is the original
// or the current schedule.
std::vector<PickupSlot> OrderRules::pickupSlots(const Ledger& ledger, Day today, const std::string& unitId)
{
    const OrderUnit& unit = *ledger.unit(unitId);
    if (!unit.canMove())
        fail(codes::ORDER_NOT_PICKUP_ELIGIBLE);

    // The unit's path in first-seen order.
    std::vector<std::string_view> path;
    // A linear search keeps each schedule once; a transfer back to an earlier schedule adds
    // nothing new.
    const auto add = [&](std::string_view id) {
        if (std::find(path.begin(), path.end(), id) == path.end())
            path.push_back(id);
    };
    add(unit.originalScheduleId());
    add(unit.scheduleId());
    for (const ScheduleTransfer& t : unit.transfers()) {
        add(t.from());
        add(t.to());
    }

    std::vector<const Schedule*> arrived;
    for (std::string_view id : path) {
        const Schedule& schedule = *ledger.schedule(id);
        // A schedule dated today counts as arrived.
        if (!(schedule.date() > today))
            arrived.push_back(&schedule);
    }
    // The stable sort keeps first-seen path order among schedules with the same date.
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const Schedule* a, const Schedule* b) { return a->date() < b->date(); });

    std::vector<PickupSlot> slots;
    slots.reserve(arrived.size());
    for (const Schedule* schedule : arrived) {
        const bool isCurrent = schedule->id() == unit.scheduleId();
        // The current schedule gets one extra place because the unit already holds one there; with
        // remaining 0 on the current schedule, its slot still shows 1.
        slots.emplace_back(schedule->id(), ledger.remaining(schedule->id()) + (isCurrent ? 1 : 0),
                           schedule->id() == unit.originalScheduleId(), isCurrent);
    }
    return slots;
}

LedgerPtr OrderRules::confirmPickup(const LedgerPtr& ledger, const ConfirmPickup& args) const
{
    guard(*ledger, args.expectedRevision);
    const auto position = ledger->unitIndex(args.unitId);
    if (!position)
        fail(codes::ORDER_NOT_FOUND);
    const OrderUnit& unit = *ledger->units()[*position];
    // A stale unit revision is reported as not eligible rather than as a revision conflict.
    if (args.expectedUnitRevision != unit.revision() || !unit.canMove())
        fail(codes::ORDER_NOT_PICKUP_ELIGIBLE);

    // The same instant is checked against the order time and the last transfer, then stored as the
    // pickup time.
    const Instant at = now_();
    if (unit.orderedAt() && at < *unit.orderedAt())
        fail(codes::PICKUP_BEFORE_ORDER);
    if (!unit.transfers().empty() && at < unit.transfers().back().at())
        fail(codes::EVENT_CLOCK_BEFORE_HISTORY);

    std::string slot = args.slotScheduleId.value_or(unit.scheduleId());
    // A unit that is not a carry can only be picked up at its current schedule.
    if (!unit.isCarry()) {
        if (slot != unit.scheduleId())
            fail(codes::PICKUP_SLOT_UNAVAILABLE);
    } else {
        const std::vector<PickupSlot> slots = pickupSlots(*ledger, args.today, args.unitId);
        // Without an explicit slot, a carry unit is placed automatically only when its current
        // schedule is still in the future and exactly one slot has room. Slots with [0, 2] places
        // pick the second; [1, 1] requires a choice. Only is set whenever open is 1.
        if (!args.slotScheduleId) {
            const Schedule& current = *ledger->schedule(unit.scheduleId());
            const PickupSlot* only = nullptr;
            std::size_t open = 0;
            for (const PickupSlot& s : slots) {
                if (s.available() > 0) {
                    ++open;
                    only = &s;
                }
            }
            if (!(current.date() > args.today) || open != 1)
                fail(codes::PICKUP_SLOT_SELECTION_REQUIRED);
            slot = only->scheduleId();
        }
        // An explicit or automatic slot must be an arrived schedule on the path with at least one
        // free place.
        const bool available = std::any_of(slots.begin(), slots.end(), [&](const PickupSlot& s) {
            return s.scheduleId() == slot && s.available() > 0;
        });
        if (!available)
            fail(codes::PICKUP_SLOT_UNAVAILABLE);
    }

    std::vector<UnitPtr> units = ledger->units();
    // Moving scheduleId to the slot makes the picked-up unit count against that schedule's places.
    units[*position] = std::make_shared<const OrderUnit>(unit.change({
        .paid = true,
        .pickedUp = true,
        .pickedUpAt = at,
        .pickupAllocationScheduleId = slot,
        .scheduleId = slot,
    }));
    return next(*ledger, {.units = std::move(units)});
}

std::optional<CarryPreview> OrderRules::previewCarry(const Ledger& ledger, Day today)
{
    return preview(ledger, today, nullptr);
}

// The target is the earliest open schedule of the current period dated today or later. Waiting
// units are movable units on a current-period schedule dated before today. Overflow is how many
// waiting units exceed the target's free places: with quota 10, 8 booked and 5 waiting, remaining
// is 2 and overflow is 3.
std::optional<CarryPreview> OrderRules::preview(const Ledger& ledger, Day today, BookedCounts* booked)
{
    const std::string& period = ledger.currentPeriod();
    std::vector<const Schedule*> candidates;
    // Schedules of the current period whose delivery day has passed: their open units wait.
    std::unordered_map<std::string_view, bool, IdTailHash> passed;
    for (const SchedulePtr& s : ledger.schedules()) {
        if (s->period() != period)
            continue;
        const bool isPast = s->date() < today;
        passed.emplace(s->id(), isPast);
        if (!s->closed() && !isPast)
            candidates.push_back(s.get());
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Schedule* a, const Schedule* b) { return a->date() < b->date(); });
    const Schedule* target = candidates.empty() ? nullptr : candidates.front();

    // One pass over the units: the legacy test comes first (it fails even when nothing could be
    // carried), then the waiting units, the target's open units and its bookings.
    std::vector<UnitPtr> waiting;
    std::vector<UnitPtr> targetUnits;
    std::int64_t bookedOnTarget = 0;
    if (booked) {
        // Every schedule starts at zero, so only units on known schedule ids are counted.
        booked->reserve(ledger.schedules().size() * 2);
        for (const SchedulePtr& s : ledger.schedules())
            booked->emplace(s->id(), 0);
    }
    for (const UnitPtr& unit : ledger.units()) {
        modern(*unit);
        if (unit->cancelled())
            continue;
        if (booked)
            if (auto it = booked->find(unit->scheduleId()); it != booked->end())
                ++it->second;
        if (!target)
            continue;
        if (unit->scheduleId() == target->id()) {
            // Every unit on the target takes a place, even when it cannot move.
            ++bookedOnTarget;
            if (unit->canMove())
                targetUnits.push_back(unit);
            continue;
        }
        if (!unit->canMove())
            continue;
        // Units on schedules of other periods are absent from the map and never wait.
        auto it = passed.find(unit->scheduleId());
        if (it != passed.end() && it->second)
            waiting.push_back(unit);
    }
    if (!target)
        return std::nullopt;
    // Two open schedules sharing the earliest date leave the target undecided; this runs after the
    // unit pass so the legacy test fails first.
    if (candidates.size() > 1 && candidates[1]->date() == target->date())
        fail(codes::AMBIGUOUS_ACTIVE_SCHEDULE);
    const std::int64_t remaining = target->quota() - bookedOnTarget;
    const std::int64_t overflow =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(waiting.size()) - remaining);
    return CarryPreview(target->id(), std::move(waiting), std::move(targetUnits), overflow);
}

LedgerPtr OrderRules::carryWaiting(const LedgerPtr& ledger, const CarryWaiting& args) const
{
    guard(*ledger, args.expectedRevision);
    BookedCounts booked;
    const std::optional<CarryPreview> plan = preview(*ledger, args.today, &booked);
    if (!plan)
        fail(codes::NO_ELIGIBLE_SCHEDULE);
    // With nothing to carry and no reschedules, the same ledger pointer is returned unchanged.
    if (plan->waiting().empty() && args.rescheduledUnitTargets.empty())
        return ledger;
    return commitCarry(*ledger, plan->waiting(), args.today, args.rescheduledUnitTargets,
                       *ledger->schedule(plan->targetScheduleId()), &booked);
}

} // namespace korvila
