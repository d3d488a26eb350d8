/*
 * Counts one person's booked units: nikOrderCount walks the ledger's units once, and
 * overMonthlyLimit tests its month figure plus the units being added against the limit.
 */
#include "domain/NikOrderCounts.h"

namespace korvila {

NikOrderCount nikOrderCount(const Ledger& ledger, const std::optional<std::string>& nik,
                            const std::optional<std::string>& customerId, const std::string& scheduleId,
                            const std::optional<std::string>& except)
{
    NikOrderCount count;
    const bool byNik = nik && !nik->empty();
    if (!byNik && !customerId)
        return count;
    for (const UnitPtr& unit : ledger.units()) {
        if (unit->cancelled() || unit->carriedOut() || (except && unit->id() == *except))
            continue;
        // Either test is enough, so a customer's units saved with another NIK still count, and
        // each unit counts once.
        const bool same = (byNik && unit->nik() == nik) || (customerId && unit->customerId() == *customerId);
        if (!same)
            continue;
        const Schedule* schedule = ledger.findSchedule(unit->scheduleId());
        if (!schedule || schedule->period() != ledger.currentPeriod())
            continue;
        ++count.month;
        if (unit->scheduleId() == scheduleId)
            ++count.delivery;
    }
    return count;
}

bool overMonthlyLimit(std::optional<int> limit, const NikOrderCount& counted, std::int64_t adding)
{
    // Example: limit 5 and month 4: adding 2 gives 6, which is over; adding 1 gives 5, which is
    // not.
    return limit && *limit > 0 && adding > 0 && counted.month + adding > *limit;
}

} // namespace korvila
