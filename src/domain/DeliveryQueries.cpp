/*
 * Answers the questions a screen asks before it offers a change, reading only the ledger's
 * schedules and units and the given day. A single stable date sort serves schedulesByDate and
 * moveDestinations, and deliveryToShow walks the output of schedulesByDate. Dates are compared
 * only with `<`, so "today or later" is written as `!(date < today)`.
 */
#include "domain/DeliveryQueries.h"

#include <algorithm>

namespace korvila {

namespace {

void sortByDate(std::vector<SchedulePtr>& schedules)
{
    // The sort is stable, so schedules of one day keep their ledger order, and that tie order
    // reaches every caller.
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const SchedulePtr& a, const SchedulePtr& b) { return a->date() < b->date(); });
}

} // namespace

std::vector<SchedulePtr> schedulesByDate(const Ledger& ledger)
{
    std::vector<SchedulePtr> sorted = ledger.schedules();
    sortByDate(sorted);
    return sorted;
}

bool takesOrders(const Ledger& ledger, const Schedule& schedule, Day today)
{
    // The schedule must be open, not dated before today, and in the ledger's current period; a
    // future schedule of another period does not take orders.
    return !schedule.closed() && !(schedule.date() < today) && schedule.period() == ledger.currentPeriod();
}

SchedulePtr deliveryToShow(const Ledger& ledger, Day today)
{
    const std::vector<SchedulePtr> sorted = schedulesByDate(ledger);
    for (const SchedulePtr& schedule : sorted) {
        if (!(schedule->date() < today) && !schedule->closed()) {
            return schedule;
        }
    }
    // When every schedule is past or closed, this returns the last in date order. For example,
    // closed schedules dated the 1st and the 5th give the 5th.
    return sorted.empty() ? nullptr : sorted.back();
}

std::vector<SchedulePtr> moveDestinations(const Ledger& ledger, Day today, const std::string& fromScheduleId,
                                          bool laterOnly)
{
    const Schedule* from = ledger.findSchedule(fromScheduleId);
    std::vector<SchedulePtr> destinations;
    for (const SchedulePtr& schedule : ledger.schedules()) {
        // The source is skipped even when `laterOnly` is false, so a delivery is never offered
        // itself as a target.
        if (schedule->closed() || schedule->date() < today || schedule->id() == fromScheduleId) {
            continue;
        }
        // With an unknown source, `from` is null and this test is skipped, so only the closed,
        // past and same-id filters apply.
        if (laterOnly && from && !(from->date() < schedule->date())) {
            continue;
        }
        destinations.push_back(schedule);
    }
    sortByDate(destinations);
    return destinations;
}

std::vector<UnitPtr> movableUnits(const Ledger& ledger, const std::string& scheduleId)
{
    std::vector<UnitPtr> units;
    for (const UnitPtr& unit : ledger.units()) {
        if (unit->scheduleId() == scheduleId && unit->canMove()) {
            units.push_back(unit);
        }
    }
    return units;
}

bool anyMovable(const Ledger& ledger, const std::string& scheduleId)
{
    const auto& units = ledger.units();
    // This is the same test as movableUnits, but it stops at the first match and builds no list.
    return std::any_of(units.begin(), units.end(), [&](const UnitPtr& unit) {
        return unit->scheduleId() == scheduleId && unit->canMove();
    });
}

} // namespace korvila
