/*
 * Replays five years of base activity from a fixed seed: run walks each day, creating a schedule
 * per weekday delivery, ordering a full quota for it, delivering the previous evening's orders,
 * and on each first of a month handing the assembled ledger to BookClosing and rebuilding its own
 * vectors from the live result. The units, schedules, journal, revision and the pending indices
 * are shared by orderFor, deliver and closeBooks, so each must leave them consistent for the next
 * day. measure and sealedBytes turn a snapshot into one YearRow of counts and sizes.
 */
#pragma once
// The simulated busy base of the archiving benchmarks: five deliveries a week with a quota of 150,
// every order picked up (one in a hundred only after a carry to the next delivery), one in five
// with a deposited empty, the stock journal open. It runs day by day and cuts every closed month
// into its archive on the first of each month, as the application's archiving run would.
#include "domain/BookClosing.h"
#include "domain/Ids.h"
#include "domain/LedgerCodec.h"
#include "vault/DocumentCompression.h"
#include "vault/VaultCipher.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace korvila::bench {

using namespace std::chrono;

// One binding and one data key serve every seal in a process, so sealed sizes differ only by the
// document.
inline const VaultBinding binding("0f8fad5b-d9cb-469f-a165-70867728950e", "business-ledger", 7, 1);

inline const SecretBytes& key()
{
    static const SecretBytes k = VaultCipher().newDataKey();
    return k;
}

// Size of the whole envelope as JSON text, not of the ciphertext alone.
inline std::size_t sealedBytes(const std::string& document)
{
    return VaultCipher()
        .sealDocumentText(document, binding, key(), EnvelopeVersion::compressed)
        .toJson()
        .size();
}

constexpr std::int64_t quota = 150;
constexpr double depositShare = 0.2;
constexpr double carryShare = 0.01;

struct YearRow
{
    int year = 0;
    std::size_t units = 0, schedules = 0, entries = 0;
    std::size_t keptUnits = 0, keptSchedules = 0; // of archived months, still live
    std::size_t documentBytes = 0, compressedBytes = 0, sealed = 0;
    double slowestCutMs = 0;
    // Counted per year row; ArchiveBench sums the rows for its running total.
    std::size_t archivedUnits = 0;
};

class BusyBase
{
    using M = CylinderMovement::Fields;

public:
    // The seed drives every id, name number and chance, so two runs with one seed build the same
    // base.
    explicit BusyBase(std::uint64_t seed) : rng_(seed)
    {
        for (int i = 0; i < 600; ++i) {
            std::string nik;
            for (int d = 0; d < 16; ++d)
                nik.push_back(static_cast<char>('0' + rng_() % 10));
            customers_.push_back(
                std::make_shared<const Customer>(id(), "PELANGGAN " + std::to_string(i + 1), std::move(nik)));
        }
        // The opening entry sits twenty hours before the first day, ahead of any order movement.
        journal_.emplace(std::vector<CylinderMovement>{CylinderMovement({.id = id(),
                                                                         .kind = "opening",
                                                                         .reason = "Saldo awal tabung",
                                                                         .at = Instant(first_) - hours(20),
                                                                         .ownFull = 400,
                                                                         .ownEmpty = 200,
                                                                         .assets = 600})});
    }

    // Runs day by day to `end`, cutting every closed month on the first of each month.
    void run(Day end, std::vector<YearRow>& rows)
    {
        YearRow row{.year = static_cast<int>(year_month_day(first_).year())};
        // The end day is exclusive: an end of 1 January 2026 stops after 31 December, before that
        // day's cut.
        for (Day d = first_; d < end; d += days(1)) {
            const year_month_day ymd(d);
            if (ymd.day() == std::chrono::day(1)) {
                // The finished year is measured before the January cut runs, so its row shows the
                // ledger as the year left it.
                if (ymd.month() == January && d != first_) {
                    measure(row);
                    rows.push_back(row);
                    row = YearRow{.year = static_cast<int>(ymd.year())};
                }
                closeBooks(d, row);
            }
            // ISO weekdays 6 and 7 are Saturday and Sunday: no orders or deliveries then.
            if (weekday(d).iso_encoding() > 5)
                continue;
            const Day next = nextDelivery(d);
            ensureSchedule(next);
            // On 1 January 2021, a Friday, no schedule exists yet, so nothing is delivered; the
            // first delivery is Monday 4 January.
            if (scheduleOf_.contains(d))
                deliver(d, scheduleOf_.at(next));
            orderFor(next, d);
        }
        measure(row);
        rows.push_back(row);
    }

    LedgerPtr ledger() const
    {
        // Built fresh on each call from the current fields; later days do not change a ledger
        // already returned.
        return Ledger::create({.currentPeriod = current_,
                               .customers = customers_,
                               .inventory = journal_,
                               .revision = revision_,
                               .schedules = schedules_,
                               .units = units_});
    }

    std::string lastClosed() const { return lastClosed_; }
    Day today() const { return today_; }

private:
    std::string id()
    {
        std::array<unsigned char, 16> b{};
        for (auto& x : b)
            x = static_cast<unsigned char>(rng_());
        return uuidV4Text(b);
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    // From a Friday this skips to Monday.
    static Day nextDelivery(Day d)
    {
        Day n = d + days(1);
        while (weekday(n).iso_encoding() > 5)
            n += days(1);
        return n;
    }

    void append(CylinderMovement::Fields f)
    {
        f.id = id();
        journal_ = journal_->append(CylinderMovement(std::move(f)));
    }

    void ensureSchedule(Day delivery)
    {
        if (scheduleOf_.contains(delivery))
            return;
        const std::string sid = id();
        scheduleOf_.emplace(delivery, sid);
        schedules_.push_back(std::make_shared<const Schedule>(sid, delivery, quota));
        // The current period follows the newest scheduled delivery, not the simulated day.
        current_ = periodKey(delivery);
    }

    // The orders of `delivery`, placed in the afternoon of the delivery day before it. The few
    // units carried into it come on top: they were paid for by the agent's earlier exchange, so
    // every delivery hands out as many cylinders as it brings and the stock stays level.
    void orderFor(Day delivery, Day today)
    {
        const std::string sid = scheduleOf_.at(delivery);
        // Orders come at 16:00 one second apart, so 150 orders end at 16:02:29.
        const Instant at = Instant(today) + hours(16);
        for (std::int64_t i = 0; i < quota; ++i) {
            const CustomerPtr& c = customers_[rng_() % customers_.size()];
            const bool deposited = chance(depositShare);
            const Instant t = at + seconds(i);
            units_.push_back(std::make_shared<const OrderUnit>(OrderUnit::Fields{.id = id(),
                                                                                 .customerId = c->id(),
                                                                                 .customerName = c->name(),
                                                                                 .displayName = c->name(),
                                                                                 .scheduleId = sid,
                                                                                 .batchId = id(),
                                                                                 .nik = c->nik(),
                                                                                 .deposited = deposited,
                                                                                 .orderedAt = t,
                                                                                 .originalScheduleId = sid}));
            // pending_ holds positions in units_; deliver replaces units in place so these stay
            // valid until closeBooks rebuilds units_.
            pending_.push_back(units_.size() - 1);
            if (deposited)
                append({.kind = "deposit",
                        .reason = "Titipan tabung kosong",
                        .at = t,
                        .customerEmpty = 1,
                        .claims = {{units_.back()->id(), false}}});
        }
        // One revision per order batch and one per delivery.
        ++revision_;
    }

    // The agent's truck arrives, then the customers collect; a few miss it and are carried on.
    void deliver(Day d, const std::string& next)
    {
        const std::string& sid = scheduleOf_.at(d);
        const CylinderBalance& b = journal_->balance();
        // Own empties are exchanged first, up to the quota; with 100 own empties the receipt swaps
        // 100 of them and 50 customer empties, and claims the 50 deposits that emptyClaims
        // returns.
        const std::int64_t own = std::min(b.ownEmpty(), quota);
        M receipt{.kind = "receipt",
                  .reason = "Penukaran tabung dari agen",
                  .at = Instant(d) + hours(3),
                  .ownFull = own,
                  .ownEmpty = -own,
                  .customerFull = quota - own,
                  .customerEmpty = -(quota - own),
                  .scheduleId = sid};
        for (const Claim& c : b.emptyClaims(static_cast<std::size_t>(quota - own)))
            receipt.claims.emplace_back(c.unitId, true);
        append(std::move(receipt));

        // Pickups start at 04:20 and go twenty seconds apart, after the 03:00 receipt.
        Instant t = Instant(d) + hours(4);
        for (std::size_t index : pending_) {
            const OrderUnit& u = *units_[index];
            if (u.scheduleId() != sid)
                continue;
            t += seconds(20);
            // A carried unit is never carried again; it moves to the next schedule and stays
            // pending.
            if (!u.isCarry() && chance(carryShare)) {
                units_[index] = std::make_shared<const OrderUnit>(
                    transfer(u, next, TransferKind::carry, Instant(d) + hours(15)));
                continue;
            }
            // Three cases: a claim of true takes a customer full; a claim of false turns the
            // deposited customer empty into an own empty; no claim swaps one own full for the
            // empty the customer brings.
            const std::optional<bool> claim = journal_->balance().claim(u.id());
            M pickup{.kind = "pickup", .reason = "Pengambilan pesanan", .at = t};
            if (claim && *claim) {
                pickup.customerFull = -1;
            } else {
                pickup.ownFull = -1;
                pickup.ownEmpty = 1;
                if (claim)
                    pickup.customerEmpty = -1;
            }
            if (claim)
                pickup.claims.emplace_back(u.id(), std::nullopt);
            append(std::move(pickup));
            units_[index] = std::make_shared<const OrderUnit>(u.change(
                {.paid = true, .pickedUp = true, .pickedUpAt = t, .pickupAllocationScheduleId = sid}));
        }
        // Only carried units remain pending, ready for the next delivery.
        std::vector<std::size_t> rest;
        for (std::size_t index : pending_)
            if (!units_[index]->pickedUp())
                rest.push_back(index);
        pending_ = std::move(rest);
        ++revision_;
    }

    void closeBooks(Day today, YearRow& row)
    {
        today_ = today;
        LedgerPtr l = ledger();
        // Each cut's live ledger feeds the next, so several closed months in one day are cut in
        // turn.
        for (const std::string& period : BookClosing::closedPeriods(*l, today)) {
            const auto start = steady_clock::now();
            const ArchiveCut cut = BookClosing::splitForArchive(*l, l->revision(), period, today);
            const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
            row.slowestCutMs = std::max(row.slowestCutMs, ms);
            row.archivedUnits += cut.archivedUnits;
            l = cut.live;
            // Period keys compare as text, which keeps the later month in this year_month form.
            lastClosed_ = std::max(lastClosed_, period);
        }
        // Carry on from the live ledger; pending units keep their ids, not their places.
        std::vector<std::string> pendingIds;
        for (std::size_t index : pending_)
            pendingIds.push_back(units_[index]->id());
        // The live ledger may hold fewer units in other positions, so pending indices are looked
        // up again by id.
        units_ = l->units();
        schedules_ = l->schedules();
        journal_ = l->inventory();
        revision_ = l->revision();
        pending_.clear();
        for (const std::string& pid : pendingIds)
            pending_.push_back(*l->unitIndex(pid));
    }

    void measure(YearRow& row) const
    {
        const LedgerPtr l = ledger();
        row.units = l->units().size();
        row.schedules = l->schedules().size();
        row.entries = l->inventory()->size();
        // Schedules and units of months already closed that the cut still kept live.
        for (const SchedulePtr& s : l->schedules())
            row.keptSchedules += s->period() <= lastClosed_ ? 1 : 0;
        for (const UnitPtr& u : l->units())
            row.keptUnits += l->schedule(u->scheduleId())->period() <= lastClosed_ ? 1 : 0;
        const std::string text = LedgerCodec::toDocument(*l);
        row.documentBytes = text.size();
        row.compressedBytes = documentCompression::compress(text).size();
        row.sealed = sealedBytes(text);
    }

    std::mt19937_64 rng_;
    const Day first_ = Day(year(2021) / January / 1);
    Day today_{};
    std::vector<CustomerPtr> customers_;
    std::vector<SchedulePtr> schedules_;
    std::vector<UnitPtr> units_;
    std::optional<CylinderInventory> journal_;
    // Keyed by delivery day; entries for archived schedules are not removed.
    std::map<Day, std::string> scheduleOf_;
    std::vector<std::size_t> pending_;
    std::string current_ = "2021_01";
    std::string lastClosed_;
    // Overwritten by the live ledger's revision at each book closing.
    std::int64_t revision_ = 1;
};

} // namespace korvila::bench
