#pragma once
// Who else holds a NIK: the question asked before one customer's NIK is saved (a batch line, an
// edited order), so that a NIK typed twice or given to the wrong person is noticed before it
// reaches the printed logbook. A warning only: the rules still accept it.

#include "domain/Ledger.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvila {

struct NikHolder
{
    std::string customerId;
    std::string name;
    bool operator==(const NikHolder&) const = default;
};

// The customers of `ledger` other than `self` whose NIK is `nik` (16 digits): customers that
// store it, and customers whose orders carry it (an order keeps the NIK it was saved with).
// Ledger order, each customer once. An empty `nik` is held by no one.
inline std::vector<NikHolder> nikHolders(const Ledger& ledger, const std::string& nik,
                                         const std::optional<std::string>& self = std::nullopt)
{
    std::vector<NikHolder> holders;
    if (nik.empty()) {
        return holders;
    }
    std::set<std::string> seen;
    if (self) {
        seen.insert(*self);
    }
    for (const CustomerPtr& customer : ledger.customers()) {
        if (customer->nik() == nik && seen.insert(customer->id()).second) {
            holders.push_back({customer->id(), customer->name()});
        }
    }
    for (const UnitPtr& unit : ledger.units()) {
        if (unit->nik() == nik && seen.insert(unit->customerId()).second) {
            holders.push_back({unit->customerId(), unit->customerName()});
        }
    }
    return holders;
}

// One line of a batch as far as its NIK goes: the picked customer (none for a new one), the
// name as typed and the NIK (16 digits, or empty when the line has none or it is incomplete).
struct NikLine
{
    std::optional<std::string> customerId;
    std::string name;
    std::string nik;
};

// For each line, the index of the first other line that gives the same NIK to another customer
// (a different picked customer, or a new customer on either line); none otherwise. Two lines
// for the same picked customer are the same person.
inline std::vector<std::optional<std::size_t>> nikRepeats(const std::vector<NikLine>& lines)
{
    std::vector<std::optional<std::size_t>> repeats(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].nik.empty()) {
            continue;
        }
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (j == i || lines[j].nik != lines[i].nik) {
                continue;
            }
            const bool samePerson = lines[i].customerId && lines[i].customerId == lines[j].customerId;
            if (!samePerson) {
                repeats[i] = j;
                break;
            }
        }
    }
    return repeats;
}

} // namespace korvila
