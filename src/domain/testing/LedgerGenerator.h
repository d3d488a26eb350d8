#pragma once
// Seeded generator of valid ledgers for tests and benchmarks.
//
// Every ledger it makes satisfies the model's invariants and reads back from its own document:
// units reference known customers and schedules, moves form chains of transfers to later
// schedules, picked-up units are paid, and the optional journal replays cleanly, with claims
// that follow the units' deposits, pickups and cancellations as far as its length allows.

#include "domain/Ledger.h"

#include <cstddef>
#include <cstdint>

namespace korvila::testing {

struct GeneratorParams
{
    std::uint64_t seed = 1;
    std::size_t customers = 20;
    std::size_t schedules = 6;
    std::size_t units = 100;
    // 0: no stock journal. Otherwise exactly this many entries: an opening, then the entries the
    // units cause (deposits, pickups, returns, a receipt per schedule where stock allows) in unit
    // order until the length is reached, then adjustments.
    std::size_t journal = 0;
    double movedFraction = 0.3;     // units with one to three transfers
    double pickedUpFraction = 0.2;  // units handed over
    double depositedFraction = 0.2; // units with a deposited empty
    double cancelledFraction = 0.05;
    double nikFraction = 0.5;
    // Schedules that list earlier schedules as delivery sources (writes schema 3 without journal).
    double deliverySourceFraction = 0.0;
    // Pairs of units linked by the legacy carry fields.
    std::size_t legacyCarries = 0;
    // Random 36-character version-4 ids, or short ids ("c12", "u345") for compact documents.
    bool uuidIds = true;
    std::int64_t revision = 7;
};

LedgerPtr generateLedger(const GeneratorParams& params);

// The large ledger the session and envelope benchmarks share: 15,000 units over 60 schedules with
// many moves and a stock journal (a document of about 10.6 MB).
inline constexpr GeneratorParams fifteenThousandUnits{.seed = 2026,
                                                      .customers = 500,
                                                      .schedules = 60,
                                                      .units = 15'000,
                                                      .journal = 2'000,
                                                      .movedFraction = 0.3,
                                                      .pickedUpFraction = 0.15,
                                                      .revision = 1};

} // namespace korvila::testing
