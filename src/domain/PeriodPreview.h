#pragma once
// What opening the next month does to the current one, asked before it happens: the orders that
// move (the same choice createPeriod makes when it carries the previous month forward) and the
// deliveries of the current month that will no longer take orders once the new month is current.

#include "domain/Ledger.h"
#include "domain/Time.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace korvila {

struct NewPeriodEffect
{
    // Units that carrying the current month forward moves: every unit that can move and is booked
    // on a schedule of the current period, whatever that schedule's date.
    std::vector<UnitPtr> carried;
    // Schedules of the current period dated today or later and not closed: they stop taking
    // orders because only the current period is orderable. Earliest first.
    std::vector<SchedulePtr> stillToCome;
    // How many of `carried` are booked on `stillToCome` (orders whose delivery has not come yet).
    std::int64_t carriedFromStillToCome = 0;
};

inline NewPeriodEffect newPeriodEffect(const Ledger& ledger, Day today)
{
    NewPeriodEffect effect;
    std::unordered_set<std::string_view> current;
    std::unordered_set<std::string_view> coming;
    for (const SchedulePtr& schedule : ledger.schedules()) {
        if (schedule->period() != ledger.currentPeriod()) {
            continue;
        }
        current.insert(schedule->id());
        if (!schedule->closed() && !(schedule->date() < today)) {
            coming.insert(schedule->id());
            effect.stillToCome.push_back(schedule);
        }
    }
    std::stable_sort(effect.stillToCome.begin(), effect.stillToCome.end(),
                     [](const SchedulePtr& a, const SchedulePtr& b) { return a->date() < b->date(); });
    for (const UnitPtr& unit : ledger.units()) {
        if (unit->canMove() && current.count(unit->scheduleId())) {
            effect.carried.push_back(unit);
            if (coming.count(unit->scheduleId())) {
                ++effect.carriedFromStillToCome;
            }
        }
    }
    return effect;
}

} // namespace korvila
