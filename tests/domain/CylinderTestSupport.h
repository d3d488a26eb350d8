/*
 * Helpers for the stock rule tests. counts copies a ledger's cylinder balance into a Counts that
 * can be compared and printed, and claims returns the balance's claim list. Both dereference the
 * ledger's inventory without a check, so the ledger must have one. deposited builds an order unit
 * marked as deposited.
 */
#pragma once
// The stock figures of a ledger that keeps the cylinder journal, for the stock rule tests.

#include "RulesTestSupport.h"
#include "domain/CylinderInventory.h"

#include <ostream>

namespace korvila::rulestest {

struct Counts
{
    // The brace initialiser in counts and the printed order both follow this field order.
    std::int64_t ownFull, ownEmpty, customerFull, customerEmpty, assets;
    bool operator==(const Counts&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Counts& c)
{
    return os << "{" << c.ownFull << ", " << c.ownEmpty << ", " << c.customerFull << ", " << c.customerEmpty
              << ", " << c.assets << "}";
}

inline Counts counts(const LedgerPtr& ledger)
{
    const CylinderBalance& b = ledger->inventory()->balance();
    return {b.ownFull(), b.ownEmpty(), b.customerFull(), b.customerEmpty(), b.assets()};
}

inline std::vector<Claim> claims(const LedgerPtr& ledger)
{
    return ledger->inventory()->balance().claims();
}

// Builds the unit on schedule s12 unless another is given, after setting the flag on its fields.
inline UnitPtr deposited(std::string id, std::string scheduleId = "s12")
{
    auto f = unitFields(std::move(id), std::move(scheduleId));
    f.deposited = true;
    return unit(std::move(f));
}

} // namespace korvila::rulestest
