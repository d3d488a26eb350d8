#pragma once
// Small ledgers for the logbook tests: schedules by id and date, one customer per unit, units
// described by the fields that matter to the logbook and the exports.

#include "GuiTest.h"
#include "domain/CylinderInventory.h"
#include "domain/Ledger.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvila::test {

inline Day day(int y, unsigned m, unsigned d)
{
    return Day(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

inline Instant at(Day d, int hour, int minute = 0, std::int64_t micros = 0)
{
    return Instant(d) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::microseconds(micros);
}

struct UnitSpec
{
    std::string id;
    std::string name;
    std::optional<std::string> nik{};
    std::string schedule = "s1";
    std::optional<Instant> orderedAt{};
    bool paid = false;
    bool deposited = false;
    bool pickedUp = false;
    bool cancelled = false;
    bool carriedOut = false;
    std::string originalSchedule{};
    std::vector<ScheduleTransfer> transfers{};
    std::optional<Instant> pickedUpAt{};
};

inline UnitPtr makeUnit(const UnitSpec& s)
{
    OrderUnit::Fields f;
    f.id = s.id;
    f.customerId = "c-" + s.id;
    f.customerName = s.name;
    f.displayName = s.name;
    f.scheduleId = s.schedule;
    f.batchId = "b-" + s.id;
    f.nik = s.nik;
    f.paid = s.paid || s.pickedUp;
    f.deposited = s.deposited;
    f.pickedUp = s.pickedUp;
    f.cancelled = s.cancelled;
    f.carriedOut = s.carriedOut;
    f.orderedAt = s.orderedAt;
    f.pickedUpAt = s.pickedUp ? (s.pickedUpAt ? s.pickedUpAt : s.orderedAt) : std::nullopt;
    f.originalScheduleId = s.originalSchedule.empty() ? s.schedule : s.originalSchedule;
    if (s.pickedUp && !s.transfers.empty())
        f.pickupAllocationScheduleId = s.schedule;
    f.transfers = s.transfers;
    return std::make_shared<const OrderUnit>(std::move(f));
}

struct ScheduleSpec
{
    std::string id;
    Day date;
    std::int64_t quota;
};

inline LedgerPtr makeLedger(const std::vector<ScheduleSpec>& schedules, const std::vector<UnitSpec>& units)
{
    Ledger::Init init;
    init.currentPeriod = schedules.empty() ? "2026_01" : periodKey(schedules.front().date);
    init.revision = 7;
    for (const ScheduleSpec& s : schedules)
        init.schedules.push_back(std::make_shared<const Schedule>(s.id, s.date, s.quota));
    for (const UnitSpec& u : units) {
        init.customers.push_back(std::make_shared<const Customer>("c-" + u.id, u.name, u.nik));
        init.units.push_back(makeUnit(u));
    }
    return Ledger::create(std::move(init));
}

// A cylinder journal: opened with 20 full and 10 empty own cylinders on `date`, three pickups,
// the receipt of `received` cylinders for schedule "s1", then one more pickup. Own full cylinders
// before the receipt: 17.
inline CylinderInventory stockJournal(Day date, std::int64_t received)
{
    std::vector<CylinderMovement> journal;
    const auto entry = [&](std::string kind, std::int64_t full, std::int64_t empty,
                           std::optional<std::string> schedule = std::nullopt) {
        const bool opening = kind == "opening";
        journal.emplace_back(CylinderMovement::Fields{.id = "m" + std::to_string(journal.size() + 1),
                                                      .kind = kind,
                                                      .reason = kind,
                                                      .at = at(date, 1, int(journal.size())),
                                                      .ownFull = full,
                                                      .ownEmpty = empty,
                                                      .assets = opening ? full + empty : 0,
                                                      .scheduleId = std::move(schedule)});
    };
    entry("opening", 20, 10);
    for (int i = 0; i < 3; ++i)
        entry("pickup", -1, 1);
    entry("receipt", received, -received, "s1");
    entry("pickup", -1, 1);
    return CylinderInventory(journal);
}

inline LedgerPtr withJournal(const LedgerPtr& ledger, CylinderInventory journal)
{
    return ledger->next({.inventory = std::move(journal)});
}

// `count` live units on schedule "s1" named "PEMBELI <n>", ordered a minute apart, every third
// picked up, every second deposited, every fourth unpaid (when not picked up).
inline std::vector<UnitSpec> sampleUnits(int count, Day date)
{
    std::vector<UnitSpec> units;
    for (int i = 0; i < count; ++i) {
        UnitSpec u;
        u.id = "u" + std::to_string(i + 1);
        u.name = "Pembeli " + std::to_string(i + 1);
        if (i % 5 != 4) {
            std::string nik = "3201" + std::to_string(100000000000LL + i);
            u.nik = nik.substr(0, 16);
        }
        u.orderedAt = at(date, 1, i);
        u.pickedUp = i % 3 == 0;
        u.deposited = i % 2 == 0;
        u.paid = i % 4 != 3;
        units.push_back(u);
    }
    return units;
}

} // namespace korvila::test
