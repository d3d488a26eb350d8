#pragma once
// Questions the screens ask of a ledger before they offer a change: which delivery takes new
// orders, where waiting orders may move, and which orders may move at all. The rules check the
// same conditions when the change is saved; asking first lets a screen offer only what the
// rules will accept.

#include "domain/Ledger.h"
#include "domain/Time.h"

#include <string>
#include <vector>

namespace korvila {

// The schedules in date order (stable: schedules of one day keep ledger order).
std::vector<SchedulePtr> schedulesByDate(const Ledger& ledger);

// Whether `schedule` takes new orders: not closed, dated today or later, in the current period.
bool takesOrders(const Ledger& ledger, const Schedule& schedule, Day today);

// The delivery the today view opens on: the earliest schedule dated today or later that is not
// closed; without one the latest schedule; null for a ledger without schedules.
SchedulePtr deliveryToShow(const Ledger& ledger, Day today);

// Where orders of `fromScheduleId` may move, earliest first: schedules that are not closed and
// dated today or later. `laterOnly`: dated after the source (rescheduling and carrying over);
// otherwise any such schedule but the source itself (moving a delivery). An unknown source
// limits nothing but itself.
std::vector<SchedulePtr> moveDestinations(const Ledger& ledger, Day today, const std::string& fromScheduleId,
                                          bool laterOnly);

// The orders booked on `scheduleId` that may still move (neither picked up, cancelled nor
// carried out), in ledger order.
std::vector<UnitPtr> movableUnits(const Ledger& ledger, const std::string& scheduleId);

// Whether any order on `scheduleId` may move.
bool anyMovable(const Ledger& ledger, const std::string& scheduleId);

} // namespace korvila
