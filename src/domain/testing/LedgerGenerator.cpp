/*
 * Builds a random ledger for tests from GeneratorParams, driven by one seeded 64-bit Mersenne
 * Twister, so a seed gives the same ledger with the same standard library. Gen::run draws
 * customers, schedules three days apart, then units with transfers and an outcome, links some unit
 * pairs as legacy carries, and gives each schedule a quota no smaller than what is booked on it;
 * journal then builds the cylinder inventory before Ledger::create. All values come from one
 * generator in a fixed order, so adding or moving a draw changes all later output for a seed.
 */
#include "domain/testing/LedgerGenerator.h"

#include "domain/Ids.h"

#include <algorithm>
#include <array>
#include <random>
#include <unordered_map>

namespace korvila::testing {

namespace {

using namespace std::chrono_literals;

class Gen
{
public:
    explicit Gen(const GeneratorParams& p) : p_(p), rng_(p.seed) {}

    LedgerPtr run();

private:
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
    // n must be at least 1: for 0 the bound n - 1 wraps. The callers keep their lists non-empty.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double f) { return uniform() < f; }

    std::string id(const char* prefix)
    {
        // Counter ids share one counter across all prefixes, so each id is unique.
        if (!p_.uuidIds)
            return prefix + std::to_string(counter_++);
        std::uniform_int_distribution<unsigned> byte(0, 255);
        std::array<unsigned char, 16> b{};
        for (auto& x : b)
            x = static_cast<unsigned char>(byte(rng_));
        return uuidV4Text(b);
    }

    std::string name()
    {
        static const char* first[] = {"Siti", "Budi", "Ayu",  "Wayan", "Made", "Nyoman",
                                      "Rina", "Agus", "Dewi", "Ketut", "Putu", "Fitri"};
        static const char* last[] = {"Lestari", "Santoso", "Wijaya", "Saputra",
                                     "Rahayu",  "Pratama", "Kusuma", "Hidayat"};
        return std::string(first[below(std::size(first))]) + " " + last[below(std::size(last))];
    }

    std::string nik()
    {
        std::string s;
        for (int i = 0; i < 16; ++i)
            s.push_back(static_cast<char>('0' + below(10)));
        return s;
    }

    void journal(const std::vector<UnitPtr>& units, const std::vector<SchedulePtr>& schedules);

    GeneratorParams p_;
    std::mt19937_64 rng_;
    std::uint64_t counter_ = 1;
    std::optional<CylinderInventory> inventory_;
};

LedgerPtr Gen::run()
{
    const Day firstDay = Day(std::chrono::year(2025) / 1 / 6);
    const Instant start = Instant(firstDay) - 24h * 10;

    std::vector<CustomerPtr> customers;
    // At least one customer, so below(customers.size()) is never below(0).
    for (std::size_t i = 0; i < std::max<std::size_t>(p_.customers, 1); ++i) {
        std::optional<std::string> n;
        if (chance(p_.nikFraction))
            n = nik();
        customers.push_back(std::make_shared<const Customer>(id("c"), name(), n));
    }

    const std::size_t scheduleCount = std::max<std::size_t>(p_.schedules, 1);
    std::vector<std::string> scheduleIds;
    std::vector<Day> dates;
    for (std::size_t i = 0; i < scheduleCount; ++i) {
        scheduleIds.push_back(id("s"));
        dates.push_back(firstDay + std::chrono::days(3 * static_cast<int>(i)));
    }

    std::vector<UnitPtr> units;
    std::unordered_map<std::string, std::int64_t> booked;
    const Instant last = Instant(dates.back()) + 24h;
    const auto span = (last - start).count();
    for (std::size_t i = 0; i < p_.units; ++i) {
        const Customer& c = *customers[below(customers.size())];
        OrderUnit::Fields u;
        u.id = id("u");
        u.customerId = c.id();
        u.customerName = c.name();
        u.displayName = chance(0.2) ? c.name() + " " + std::to_string(1 + below(3)) : c.name();
        std::size_t at = below(scheduleCount);
        u.originalScheduleId = scheduleIds[at];
        u.batchId = id("b");
        u.nik = c.nik();
        // Order times fall in the first half of the span from start to the day after the last
        // delivery.
        u.orderedAt = start + std::chrono::microseconds(static_cast<std::int64_t>(uniform() * span * 0.5));
        // About 30% lose their microseconds, so both instant text forms appear.
        if (chance(0.3))
            *u.orderedAt = std::chrono::floor<std::chrono::milliseconds>(*u.orderedAt);
        Instant clock = *u.orderedAt;
        // Moves only go forward, each to one of the next three schedules (fewer near the end),
        // with the clock advanced 1 us to one day. Example: at index 4 of 6, the only target is 5
        // and the loop then stops.
        if (chance(p_.movedFraction) && at + 1 < scheduleCount) {
            const std::size_t moves = 1 + below(3);
            for (std::size_t m = 0; m < moves && at + 1 < scheduleCount; ++m) {
                const std::size_t to = at + 1 + below(std::min<std::size_t>(3, scheduleCount - at - 1));
                clock += std::chrono::microseconds(1 + below(86'400'000'000ULL));
                const auto kind = static_cast<TransferKind>(below(3));
                u.transfers.emplace_back(scheduleIds[at], scheduleIds[to], clock, kind);
                at = to;
            }
        }
        u.scheduleId = scheduleIds[at];
        u.revision = 1 + static_cast<std::int64_t>(u.transfers.size()) + static_cast<std::int64_t>(below(3));
        u.paid = chance(0.6);
        u.deposited = chance(p_.depositedFraction);
        const double fate = uniform();
        // One draw decides the outcome: below pickedUpFraction picked up (and so paid), below the
        // sum of both fractions cancelled, otherwise open.
        if (fate < p_.pickedUpFraction) {
            u.pickedUp = true;
            u.paid = true;
            u.pickedUpAt = clock + std::chrono::microseconds(below(3'600'000'000ULL));
            bool carried = false;
            for (const auto& t : u.transfers)
                carried = carried || t.kind() == TransferKind::carry;
            // A unit moved by a carry always gets an allocation schedule; others get one half the
            // time.
            if (carried || chance(0.5))
                u.pickupAllocationScheduleId = u.scheduleId;
        } else if (fate < p_.pickedUpFraction + p_.cancelledFraction) {
            u.cancelled = true;
        }
        // Picked-up units stay counted; only cancelled ones are left out of booked.
        if (!u.cancelled)
            ++booked[u.scheduleId];
        units.push_back(std::make_shared<const OrderUnit>(std::move(u)));
    }

    // Legacy carries: a closed unit carried to a new one on a later schedule.
    for (std::size_t i = 0; i < p_.legacyCarries && units.size() >= 2; ++i) {
        const std::size_t a = below(units.size());
        const std::size_t b = below(units.size());
        // Pairs already linked are skipped, so each unit is in at most one link and fewer than
        // legacyCarries links may result.
        if (a == b || units[a]->originId() || units[a]->carriedToId() || units[b]->originId() ||
            units[b]->carriedToId())
            continue;
        OrderUnit::Fields fa = units[a]->fields();
        OrderUnit::Fields fb = units[b]->fields();
        fa.carriedToId = fb.id;
        fb.originId = fa.id;
        // Only an open unit is marked carried out, and it then stops counting towards its
        // schedule's quota.
        if (!fa.cancelled && !fa.pickedUp) {
            fa.carriedOut = true;
            --booked[fa.scheduleId];
        }
        units[a] = std::make_shared<const OrderUnit>(std::move(fa));
        units[b] = std::make_shared<const OrderUnit>(std::move(fb));
    }

    std::vector<SchedulePtr> schedules;
    for (std::size_t i = 0; i < scheduleCount; ++i) {
        std::vector<std::string> sources;
        if (i > 0 && chance(p_.deliverySourceFraction)) {
            // Sources are one or two earlier schedules, duplicates dropped, never the schedule
            // itself.
            const std::size_t n = 1 + below(std::min<std::size_t>(2, i));
            for (std::size_t k = 0; k < n; ++k) {
                const std::string& s = scheduleIds[below(i)];
                if (std::find(sources.begin(), sources.end(), s) == sources.end())
                    sources.push_back(s);
            }
        }
        // Example: 4 booked and a draw of 2 give quota 6; nothing booked still gives 1.
        const std::int64_t quota =
            std::max<std::int64_t>(1, booked[scheduleIds[i]] + static_cast<std::int64_t>(below(6)));
        // Only schedules with at least two after them can draw true for the fourth argument, so
        // the last two never do.
        schedules.push_back(std::make_shared<const Schedule>(
            scheduleIds[i], dates[i], quota, i + 2 < scheduleCount && chance(0.5), std::move(sources)));
    }

    // Must run before Ledger::create, which takes inventory_; with journal 0 it stays empty.
    if (p_.journal > 0)
        journal(units, schedules);

    return Ledger::create({.currentPeriod = periodKey(dates.back()),
                           .customers = std::move(customers),
                           .defaultQuota = 1 + static_cast<std::int64_t>(below(60)),
                           .inventory = inventory_,
                           .revision = p_.revision,
                           .schedules = std::move(schedules),
                           .units = std::move(units)});
}

void Gen::journal(const std::vector<UnitPtr>& units, const std::vector<SchedulePtr>& schedules)
{
    // Entry times grow by 0 to 119 seconds each, so two entries may share an instant.
    Instant at = Instant(std::chrono::sys_days(std::chrono::year(2025) / 1 / 1)) + 7h;
    auto entry = [&](std::string_view kind, std::string_view reason) {
        at += std::chrono::seconds(below(120));
        return CylinderMovement::Fields{
            .id = id("m"), .kind = std::string(kind), .reason = std::string(reason), .at = at};
    };
    // Opening stock: 500 more full cylinders than units, 40 own empties, assets their sum.
    const std::int64_t full = static_cast<std::int64_t>(units.size()) + 500;
    {
        auto f = entry(CylinderMovement::opening, CylinderMovement::openingReason);
        f.ownFull = full;
        f.ownEmpty = 40;
        f.assets = full + 40;
        inventory_.emplace(std::vector<CylinderMovement>{CylinderMovement(std::move(f))});
    }
    auto add = [&](CylinderMovement::Fields f) {
        // Stops at p_.journal entries, the opening included; the cancel return and the adjustment
        // loop check the same limit themselves.
        if (inventory_->size() < p_.journal)
            inventory_ = inventory_->append(CylinderMovement(std::move(f)));
    };
    std::size_t nextReceipt = 0;
    // Spreads receipts over the units so that schedules are taken in order, one per receipt.
    const std::size_t receiptEvery = std::max<std::size_t>(1, units.size() / (schedules.size() + 1));
    for (std::size_t i = 0; i < units.size() && inventory_->size() < p_.journal; ++i) {
        const OrderUnit& u = *units[i];
        if (u.carriedOut())
            continue;
        if (u.deposited()) {
            auto f = entry(CylinderMovement::deposit, CylinderMovement::depositReason);
            f.customerEmpty = 1;
            // The deposit records an empty claim for the unit, which the lookup below then finds.
            f.claims.emplace_back(u.id(), false);
            add(std::move(f));
        }
        const auto claim = inventory_->balance().claim(u.id());
        if (u.pickedUp()) {
            auto f = entry(CylinderMovement::pickup, CylinderMovement::pickupReason);
            // Unless the claim is full, the pickup also turns one own full cylinder empty, leaving
            // assets unchanged; an existing claim is cleared with nullopt and its customer count
            // lowered.
            if (!claim || !*claim) {
                f.ownFull = -1;
                f.ownEmpty = 1;
                f.assets = 0;
            }
            if (claim) {
                if (*claim)
                    f.customerFull = -1;
                else
                    f.customerEmpty = -1;
                f.claims.emplace_back(u.id(), std::nullopt);
            }
            add(std::move(f));
        } else if (u.cancelled() && claim) {
            if (inventory_->size() < p_.journal)
                inventory_ = returnCylinder(*inventory_, u.id(), at, id("m"));
        }
        // Now and then the agent delivers: a receipt swaps empties for full cylinders.
        if (i % receiptEvery == receiptEvery - 1 && nextReceipt < schedules.size()) {
            const Schedule& s = *schedules[nextReceipt++];
            const CylinderBalance& b = inventory_->balance();
            const std::int64_t q = s.quota();
            // Own empties are swapped first, customer empties cover the rest. Example: 3 own and 5
            // customer empties, quota 6: ownFull +3, customerFull +3, and the first three empty
            // claims turn full.
            if (b.ownEmpty() + b.customerEmpty() >= q) {
                const std::int64_t own = std::min(b.ownEmpty(), q);
                auto f = entry(CylinderMovement::receipt, CylinderMovement::receiptReason);
                f.ownFull = own;
                f.ownEmpty = -own;
                f.customerFull = q - own;
                f.customerEmpty = -(q - own);
                f.scheduleId = s.id();
                std::int64_t left = q - own;
                for (const auto& c : b.claims()) {
                    if (left == 0)
                        break;
                    if (!c.full) {
                        f.claims.emplace_back(c.unitId, true);
                        --left;
                    }
                }
                add(std::move(f));
            }
        }
    }
    static const char* reasons[] = {"Koreksi hitung stok", "Tabung rusak dikembalikan",
                                    "Tambahan dari gudang"};
    while (inventory_->size() < p_.journal) {
        auto f = entry(CylinderMovement::adjustment, reasons[below(std::size(reasons))]);
        // Own empties go down only when their count is not zero; own full goes down only when
        // above zero, otherwise it rises.
        const bool up = inventory_->balance().ownEmpty() == 0 || chance(0.5);
        if (chance(0.5))
            f.ownFull = up ? 1 : (inventory_->balance().ownFull() > 0 ? -1 : 1);
        else
            f.ownEmpty = up ? 1 : -1;
        f.assets = f.ownFull + f.ownEmpty;
        inventory_ = inventory_->append(CylinderMovement(std::move(f)));
    }
}

} // namespace

LedgerPtr generateLedger(const GeneratorParams& params)
{
    // A fresh Gen per call, so no state carries over between calls.
    return Gen(params).run();
}

} // namespace korvila::testing
