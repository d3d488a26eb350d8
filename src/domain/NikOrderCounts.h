#pragma once
// How many cylinders one person already ordered: the figures the order dialogs show beside a NIK
// or a picked customer, and the test against the base's own monthly limit per NIK. A warning
// only: no rule refuses an order over the limit.

#include "domain/Ledger.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvila {

struct NikOrderCount
{
    std::int64_t month = 0;    // booked units on deliveries of the ledger's current period
    std::int64_t delivery = 0; // of those, the units on the chosen delivery
    bool operator==(const NikOrderCount&) const = default;
};

// The booked units (neither cancelled nor carried out, so a carried unit counts once, on its
// new delivery) of one person: units that carry `nik`, and units of the customer `customerId`.
// Without either, or with an empty `nik` and no customer, nothing counts. `except` leaves one
// unit out (the one being edited).
NikOrderCount nikOrderCount(const Ledger& ledger, const std::optional<std::string>& nik,
                            const std::optional<std::string>& customerId, const std::string& scheduleId,
                            const std::optional<std::string>& except = std::nullopt);

// True when `adding` more units for one person would bring the month past `limit`; a limit of
// none or 0 is off.
bool overMonthlyLimit(std::optional<int> limit, const NikOrderCount& counted, std::int64_t adding);

} // namespace korvila
