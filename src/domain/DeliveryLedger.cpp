// DeliveryLedger: deliveries linked by delivery moves are shown together as one group.

#include "domain/OrderRules.h"

#include <algorithm>
#include <unordered_set>

namespace korvila {

std::vector<SchedulePtr> OrderRules::connectedDeliveries(const Ledger& ledger, const std::string& scheduleId)
{
    ledger.schedule(scheduleId);
    // Grow the group over links in either direction until a full pass adds nothing.
    std::unordered_set<std::string_view> group{scheduleId};
    for (bool grew = true; grew;) {
        grew = false;
        for (const SchedulePtr& s : ledger.schedules()) {
            for (const std::string& source : s->deliverySourceIds()) {
                if (group.count(s->id()) || group.count(source)) {
                    grew |= group.insert(s->id()).second;
                    grew |= group.insert(source).second;
                }
            }
        }
    }
    std::vector<SchedulePtr> result;
    for (const SchedulePtr& s : ledger.schedules())
        if (group.count(s->id()))
            result.push_back(s);
    std::stable_sort(result.begin(), result.end(),
                     [](const SchedulePtr& a, const SchedulePtr& b) { return a->date() < b->date(); });
    return result;
}

} // namespace korvila
