#pragma once
// An archived month for screen tests and pictures: January 2026, settled, as the business's
// archives return it.

#include "WorkspaceTestSupport.h"

namespace korvila::test {

inline Day january(int day)
{
    return std::chrono::year(2026) / std::chrono::January / std::chrono::day(unsigned(day));
}

// A settled order of January: picked up (and paid) or cancelled.
inline UnitPtr januaryOrder(const std::string& id, const std::string& scheduleId, const std::string& name,
                            bool picked)
{
    OrderUnit::Fields f;
    f.id = id;
    f.customerId = "c-" + id;
    f.customerName = f.displayName = name;
    f.batchId = "b-" + id;
    f.scheduleId = f.originalScheduleId = scheduleId;
    f.orderedAt = at(january(2), 1);
    f.pickedUp = f.paid = picked;
    f.cancelled = !picked;
    if (picked) {
        f.pickedUpAt = at(january(10), 2);
    }
    return std::make_shared<const OrderUnit>(std::move(f));
}

inline std::vector<CustomerPtr> customersOf(const std::vector<UnitPtr>& units)
{
    std::vector<CustomerPtr> customers;
    for (const auto& unit : units) {
        customers.push_back(std::make_shared<const Customer>(unit->customerId(), unit->customerName()));
    }
    return customers;
}

// January 2026 as its archive holds it: on 10 January (j10) every order of `first` picked up; on
// 20 January (j20) the first of `second` picked up and the others cancelled. Units are "ja1",
// "ja2", ... in that order.
inline LedgerPtr januaryArchive(const std::vector<std::string>& first = {"ANI", "BUDI", "CITRA"},
                                const std::vector<std::string>& second = {"DEDI", "EKA"})
{
    std::vector<UnitPtr> units;
    for (const auto& name : first) {
        units.push_back(januaryOrder("ja" + std::to_string(units.size() + 1), "j10", name, true));
    }
    for (std::size_t i = 0; i < second.size(); ++i) {
        units.push_back(januaryOrder("ja" + std::to_string(units.size() + 1), "j20", second[i], i == 0));
    }
    return Ledger::create({.currentPeriod = "2026_01",
                           .customers = customersOf(units),
                           .defaultQuota = 30,
                           .revision = 1,
                           .schedules = {std::make_shared<const Schedule>("j10", january(10), 40),
                                         std::make_shared<const Schedule>("j20", january(20), 40)},
                           .units = units});
}

} // namespace korvila::test
