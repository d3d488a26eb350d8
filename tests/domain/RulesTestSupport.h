#pragma once
// A small March 2025 ledger, a settable clock and numbered ids for the rule tests.

#include "domain/OrderRules.h"
#include "domain/RuleViolation.h"
#include "domain/Time.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvila::rulestest {

inline Day march(unsigned d)
{
    return Day(std::chrono::year(2025) / 3 / d);
}

inline Day april(unsigned d)
{
    return Day(std::chrono::year(2025) / 4 / d);
}

// An instant on a day: hours, minutes and microseconds after UTC midnight.
inline Instant at(Day d, int hours, int minutes = 0, std::int64_t micros = 0)
{
    return Instant(d) + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
           std::chrono::microseconds(micros);
}

// The code a call throws, or "OK".
template <class F> std::string codeOf(F&& call)
{
    try {
        (void)call();
    } catch (const RuleViolation& e) {
        return e.code();
    }
    return "OK";
}

// 2025-03-01T01:00:00.000Z
inline const Instant orderTime = at(march(1), 1);

// A unit of customer c-budi ("BUDI") booked on `scheduleId`; adjust the fields as needed.
inline OrderUnit::Fields unitFields(std::string id, std::string scheduleId)
{
    return OrderUnit::Fields{.id = std::move(id),
                             .customerId = "c-budi",
                             .customerName = "BUDI",
                             .displayName = "BUDI",
                             .scheduleId = scheduleId,
                             .batchId = "b-1",
                             .orderedAt = orderTime,
                             .originalScheduleId = scheduleId};
}

inline UnitPtr unit(OrderUnit::Fields fields)
{
    return std::make_shared<const OrderUnit>(std::move(fields));
}

inline UnitPtr unit(std::string id, std::string scheduleId)
{
    return unit(unitFields(std::move(id), std::move(scheduleId)));
}

// A new schedule value (quota 10 unless given), as the screens build it.
inline Schedule plan(std::string id, Day date, std::int64_t quota = 10, bool closed = false,
                     std::vector<std::string> sources = {})
{
    return Schedule(std::move(id), date, quota, closed, std::move(sources));
}

inline SchedulePtr schedule(std::string id, Day date, std::int64_t quota = 10, bool closed = false,
                            std::vector<std::string> sources = {})
{
    return std::make_shared<const Schedule>(std::move(id), date, quota, closed, std::move(sources));
}

// Period 2025_03 with deliveries on the 5th, 12th, 20th and 25th (quota 10 each), three
// customers and the given units; revision 4.
// One row of a table of calls: its name, the call and the code it must throw ("OK" for none).
struct CodeCase
{
    const char* name;
    std::function<LedgerPtr()> call;
    std::string code;
};

inline void expectCodes(const std::vector<CodeCase>& cases)
{
    for (const CodeCase& c : cases)
        EXPECT_EQ(codeOf(c.call), c.code) << c.name;
}

inline LedgerPtr marchLedger(std::vector<UnitPtr> units = {}, std::vector<SchedulePtr> schedules = {})
{
    if (schedules.empty())
        schedules = {schedule("s05", march(5)), schedule("s12", march(12)), schedule("s20", march(20)),
                     schedule("s25", march(25))};
    return Ledger::create(
        {.currentPeriod = "2025_03",
         .customers = {std::make_shared<const Customer>("c-budi", "BUDI", "3201012345678901"),
                       std::make_shared<const Customer>("c-burhan", "BURHAN"),
                       std::make_shared<const Customer>("c-abu", "ABU")},
         .revision = 4,
         .schedules = std::move(schedules),
         .units = std::move(units)});
}

// Units u1..un on one schedule.
inline std::vector<UnitPtr> unitsOn(const std::string& scheduleId, int n, const std::string& prefix = "u")
{
    std::vector<UnitPtr> units;
    for (int i = 1; i <= n; ++i)
        units.push_back(unit(prefix + std::to_string(i), scheduleId));
    return units;
}

// The rule object with a clock the test sets and ids "id-1", "id-2", ...
class RulesTest : public ::testing::Test
{
protected:
    Instant clock = at(march(10), 2);
    int issued = 0;
    OrderRules rules{[this] { return "id-" + std::to_string(++issued); }, [this] { return clock; }};
    Day today = march(10);
};

inline const OrderUnit& unitOf(const LedgerPtr& ledger, std::string_view id)
{
    return *ledger->unit(id);
}

} // namespace korvila::rulestest
