// DeliveryRules: moving one unit to a later delivery, exchanging the deliveries of two units and
// moving a delivery (or part of it) to another day.

#include "domain/OrderRules.h"
#include "domain/RuleViolation.h"
#include "domain/RulesIndex.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace korvila {

namespace {

[[noreturn]] void fail(std::string_view code)
{
    throw RuleViolation(code);
}

} // namespace

LedgerPtr OrderRules::rescheduleOrder(const LedgerPtr& ledger, const RescheduleOrder& args) const
{
    guard(*ledger, args.expectedRevision);
    const auto position = ledger->unitIndex(args.unitId);
    if (!position)
        fail(codes::ORDER_NOT_FOUND);
    const OrderUnit& unit = *ledger->units()[*position];
    if (args.expectedUnitRevision != unit.revision())
        fail(codes::REVISION_CONFLICT);
    if (!unit.canMove())
        fail(codes::ORDER_NOT_MOVABLE);
    const Schedule& target = *ledger->schedule(args.targetScheduleId);
    orderable(target, args.today);
    if (!(target.date() > ledger->schedule(unit.scheduleId())->date()))
        fail(codes::MOVE_TARGET_NOT_LATER);
    if (ledger->remaining(target.id()) < 1)
        fail(codes::TARGET_QUOTA_INSUFFICIENT);

    std::vector<UnitPtr> units = ledger->units();
    units[*position] =
        std::make_shared<const OrderUnit>(transfer(unit, target.id(), TransferKind::reschedule, now_()));
    return next(*ledger, {.units = std::move(units)});
}

LedgerPtr OrderRules::exchangeSchedules(const LedgerPtr& ledger, const ExchangeSchedules& args) const
{
    guard(*ledger, args.expectedRevision);
    // Two moves of two different units, each with its expected revision.
    if (args.moves.size() != 2 || args.unitRevisions.size() != 2 ||
        args.moves[0].first == args.moves[1].first)
        fail(codes::EXCHANGE_REQUIRES_TWO_ORDERS);
    for (const auto& move : args.moves)
        if (!args.unitRevisions.count(move.first))
            fail(codes::EXCHANGE_REQUIRES_TWO_ORDERS);

    std::unordered_map<std::string_view, std::int64_t> counts;
    for (const SchedulePtr& s : ledger->schedules())
        counts[s->id()] = ledger->booked(s->id());

    std::vector<std::size_t> positions;
    for (const auto& [unitId, targetId] : args.moves) {
        const auto position = ledger->unitIndex(unitId);
        if (!position)
            fail(codes::ORDER_NOT_FOUND);
        const OrderUnit& unit = *ledger->units()[*position];
        if (unit.revision() != args.unitRevisions.at(unitId))
            fail(codes::REVISION_CONFLICT);
        if (!unit.canMove())
            fail(codes::ORDER_NOT_MOVABLE);
        const Schedule& target = *ledger->schedule(targetId);
        if (target.closed() || target.id() == unit.scheduleId())
            fail(codes::INVALID_EXCHANGE_TARGET);
        --counts[unit.scheduleId()];
        ++counts[target.id()];
        positions.push_back(*position);
    }
    for (const SchedulePtr& s : ledger->schedules())
        if (s->quota() < counts[s->id()])
            fail(codes::TARGET_QUOTA_INSUFFICIENT);

    const Instant at = now_();
    std::vector<UnitPtr> units = ledger->units();
    for (std::size_t i = 0; i < args.moves.size(); ++i)
        units[positions[i]] = std::make_shared<const OrderUnit>(
            transfer(*units[positions[i]], args.moves[i].second, TransferKind::reschedule, at));
    return next(*ledger, {.units = std::move(units)});
}

LedgerPtr OrderRules::rescheduleDelivery(const LedgerPtr& ledger, const RescheduleDelivery& args) const
{
    guard(*ledger, args.expectedRevision);
    const Schedule& source = *ledger->schedule(args.sourceScheduleId);
    if (args.targetScheduleId.has_value() == args.newSchedule.has_value())
        fail(codes::INVALID_DELIVERY_TARGET);
    const std::unordered_set<std::string_view, IdTailHash> selection(args.unitIds.begin(),
                                                                     args.unitIds.end());
    if (selection.size() != args.unitIds.size())
        fail(codes::DELIVERY_SELECTION_CHANGED);

    // One pass over the units: the open units of the source, the selected ones among them,
    // pickups tied to the source and the bookings of an existing target.
    std::size_t openOnSource = 0;
    bool hasPickups = false;
    std::int64_t bookedOnTarget = 0;
    std::vector<std::size_t> chosen;
    const auto& all = ledger->units();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const OrderUnit& unit = *all[i];
        const bool onSource = unit.scheduleId() == source.id();
        if (onSource && unit.canMove()) {
            ++openOnSource;
            if (selection.count(unit.id()))
                chosen.push_back(i);
        }
        if (unit.pickedUp() && (onSource || unit.pickupAllocationScheduleId() == source.id()))
            hasPickups = true;
        if (args.targetScheduleId && !unit.cancelled() && !unit.carriedOut() &&
            unit.scheduleId() == *args.targetScheduleId)
            ++bookedOnTarget;
    }
    if (args.dateOnly) {
        if (hasPickups)
            fail(codes::DELIVERY_HAS_PICKUPS);
        if (!args.newSchedule || chosen.size() != openOnSource || selection.size() != openOnSource)
            fail(codes::DELIVERY_SELECTION_CHANGED);
    } else if (selection.empty()) {
        fail(codes::DELIVERY_SELECTION_EMPTY);
    }
    // Every selected id must name an open unit of the source; an unknown id, a unit booked
    // elsewhere or one that can no longer move means the screen chose from an older ledger.
    if (chosen.size() != selection.size())
        fail(codes::DELIVERY_SELECTION_CHANGED);

    const Schedule& target = args.newSchedule ? *args.newSchedule : *ledger->schedule(*args.targetScheduleId);
    if (target.id() == source.id() || target.date() == source.date() || target.closed())
        fail(codes::INVALID_DELIVERY_TARGET);
    orderable(target, args.today);
    if (args.newSchedule) {
        for (const SchedulePtr& s : ledger->schedules())
            if (s->id() == target.id() || s->date() == target.date())
                fail(codes::INVALID_DELIVERY_TARGET);
        if (!target.deliverySourceIds().empty())
            fail(codes::INVALID_DELIVERY_TARGET);
    }

    // A delivery cannot move into one of its own (transitive) sources: the links would form a cycle.
    std::unordered_set<std::string_view> ancestors;
    std::vector<const Schedule*> pending{&source};
    while (!pending.empty()) {
        const Schedule* s = pending.back();
        pending.pop_back();
        for (const std::string& id : s->deliverySourceIds()) {
            if (!ancestors.insert(id).second)
                continue;
            if (const Schedule* parent = ledger->findSchedule(id))
                pending.push_back(parent);
        }
    }
    if (ancestors.count(target.id()))
        fail(codes::INVALID_DELIVERY_TARGET);

    const std::int64_t taken = args.newSchedule ? 0 : bookedOnTarget;
    if (target.quota() - taken < static_cast<std::int64_t>(chosen.size()))
        fail(codes::TARGET_QUOTA_INSUFFICIENT);

    const Instant at = now_();

    std::vector<std::string> sources = target.deliverySourceIds();
    if (std::find(sources.begin(), sources.end(), source.id()) == sources.end())
        sources.push_back(source.id());
    auto updatedTarget = std::make_shared<const Schedule>(target.id(), target.date(), target.quota(),
                                                          target.closed(), std::move(sources));
    const bool closeSource = chosen.size() == openOnSource;
    auto updatedSource =
        std::make_shared<const Schedule>(source.id(), source.date(), source.quota(),
                                         closeSource || source.closed(), source.deliverySourceIds());

    std::vector<SchedulePtr> schedules = ledger->schedules();
    for (SchedulePtr& s : schedules) {
        if (s->id() == target.id())
            s = updatedTarget;
        else if (s->id() == source.id())
            s = updatedSource;
    }
    if (args.newSchedule)
        schedules.push_back(updatedTarget);

    // Closing the last open delivery of a month moves the ledger into the month of the next one.
    // It never moves back: a month opened ahead of time while a delivery of the old month is
    // still open stays current, or its deliveries would refuse orders and could not be opened
    // again. Period keys compare as text.
    std::string currentPeriod = ledger->currentPeriod();
    const Schedule* earliestOpen = nullptr;
    for (const SchedulePtr& s : schedules)
        if (!s->closed() && !(s->date() < args.today) && (!earliestOpen || s->date() < earliestOpen->date()))
            earliestOpen = s.get();
    if (earliestOpen && earliestOpen->period() > currentPeriod)
        currentPeriod = earliestOpen->period();

    std::vector<UnitPtr> units = ledger->units();
    for (std::size_t i : chosen)
        units[i] =
            std::make_shared<const OrderUnit>(transfer(*units[i], target.id(), TransferKind::reschedule, at));
    return next(*ledger, {.currentPeriod = std::move(currentPeriod),
                          .schedules = std::move(schedules),
                          .units = std::move(units)});
}

} // namespace korvila
