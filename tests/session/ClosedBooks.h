#pragma once
// A small ledger with months to close, for the archive and archiving-run tests. Business day:
// 7 March 2026 (so months before February are closed once every unit in them is settled).
//   December 2025  d1: two units picked up, one cancelled          -> closed
//   January 2026   j1: two picked up;  j2: one picked up            -> closed
//   February 2026  f1: one picked up (the previous month)           -> stays
//   March 2026     m1: two open units                               -> stays

#include "domain/Ledger.h"
#include "domain/Time.h"

#include <chrono>
#include <memory>
#include <string>

namespace korvila::test {

inline Day closedBooksToday()
{
    using namespace std::chrono;
    return sys_days{2026y / March / 7};
}

inline LedgerPtr closedBooks(std::int64_t revision = 1)
{
    using namespace std::chrono;
    const auto unit = [](std::string id, std::string scheduleId, Day day, bool picked,
                         bool cancelled = false) {
        OrderUnit::Fields f;
        f.id = std::move(id);
        f.customerId = "c1";
        f.customerName = f.displayName = "SITI";
        f.batchId = "b-" + f.id;
        f.scheduleId = scheduleId;
        f.originalScheduleId = scheduleId;
        f.orderedAt = Instant(day - days(2));
        f.pickedUp = picked;
        f.paid = picked;
        f.cancelled = cancelled;
        if (picked)
            f.pickedUpAt = Instant(day + hours(3));
        return std::make_shared<const OrderUnit>(std::move(f));
    };
    const auto schedule = [](std::string id, Day day) {
        return std::make_shared<const Schedule>(std::move(id), day, 10);
    };
    const Day dec = sys_days{2025y / December / 10}, jan1 = sys_days{2026y / January / 9},
              jan2 = sys_days{2026y / January / 23}, feb = sys_days{2026y / February / 6},
              mar = sys_days{2026y / March / 6};
    return Ledger::create(
        {.currentPeriod = "2026_03",
         .customers = {std::make_shared<const Customer>("c1", "SITI")},
         .revision = revision,
         .schedules = {schedule("d1", dec), schedule("j1", jan1), schedule("j2", jan2), schedule("f1", feb),
                       schedule("m1", mar)},
         .units = {unit("u1", "d1", dec, true), unit("u2", "d1", dec, true),
                   unit("u3", "d1", dec, false, true), unit("u4", "j1", jan1, true),
                   unit("u5", "j1", jan1, true), unit("u6", "j2", jan2, true), unit("u7", "f1", feb, true),
                   unit("u8", "m1", mar, false), unit("u9", "m1", mar, false)}});
}

} // namespace korvila::test
