// Random sequences of rule calls on generated ledgers, valid and invalid arguments mixed. After
// every call either the rule threw one of its own codes and the input is unchanged, or the result
// has exactly revision + 1, passes every consistency check of the document reader and reads back
// equal. The seeds are fixed so that a failure replays; the failing step is printed.

#include "RulesTestSupport.h"
#include "domain/CylinderInventory.h"
#include "domain/LedgerCodec.h"
#include "domain/testing/LedgerGenerator.h"

#include <map>
#include <random>
#include <set>
#include <sstream>

namespace korvila::rulestest {
namespace {

using namespace std::chrono_literals;
using Codes = std::set<std::string>;

// Codes from the cylinder stock journal. They are merged into every group whose rules change units
// or stock.
const Codes stockCodes{"CYLINDER_DEPOSIT_ALREADY_HELD",      "CYLINDER_DEPOSIT_NOT_HELD",
                       "CYLINDER_RETURN_EMPTY_INSUFFICIENT", "CYLINDER_STOCK_INSUFFICIENT",
                       "INVALID_CYLINDER_HISTORY",           "EVENT_CLOCK_BEFORE_HISTORY"};

// Takes the first set by value, so the named constant sets are never altered; returns the union of
// the two.
Codes with(Codes codes, const Codes& more)
{
    codes.insert(more.begin(), more.end());
    return codes;
}

// The failure lists of the rule groups (each with the journal's codes where units change).
const Codes periodCodes =
    with({"REVISION_CONFLICT", "SCHEDULES_REQUIRED", "INVALID_NEW_PERIOD", "PERIOD_NOT_LATER",
          "NO_ELIGIBLE_SCHEDULE", "CARRY_EXCEEDS_QUOTA", "INVALID_SCHEDULE", "SCHEDULE_NOT_ORDERABLE",
          "INVALID_QUOTA", "SCHEDULE_NOT_FOUND", "MOVE_SELECTION_MISMATCH", "INVALID_MOVE_TARGET",
          "MOVE_TARGET_NOT_LATER", "ORDER_NOT_FOUND", "ORDER_NOT_MOVABLE", "TARGET_QUOTA_INSUFFICIENT",
          "LEGACY_CARRY_REQUIRES_MIGRATION", "CARRY_RESOLUTION_REQUIRED"},
         stockCodes);
// The allowed codes for order entry, editing, cancelling and restoring.
const Codes orderCodes = with({"REVISION_CONFLICT", "SCHEDULE_NOT_FOUND", "SCHEDULE_NOT_ORDERABLE",
                               "PERIOD_NOT_ORDERABLE", "INVALID_BATCH", "QUOTA_INSUFFICIENT", "INVALID_NIK",
                               "CUSTOMER_NOT_FOUND", "CUSTOMER_NIK_REQUIRES_UPDATE", "ORDER_NOT_FOUND",
                               "ORDER_NOT_ACTIVE", "PICKED_ORDER_MUST_REMAIN_PAID", "INVALID_CUSTOMER_NAME",
                               "ORDER_NOT_MOVABLE", "ORDER_NOT_CANCELLED"},
                              stockCodes);
// The allowed codes for pickup confirmation and the waiting carry-over.
const Codes carryCodes =
    with({"REVISION_CONFLICT", "ORDER_NOT_FOUND", "ORDER_NOT_PICKUP_ELIGIBLE", "PICKUP_BEFORE_ORDER",
          "EVENT_CLOCK_BEFORE_HISTORY", "PICKUP_SLOT_SELECTION_REQUIRED", "PICKUP_SLOT_UNAVAILABLE",
          "LEGACY_CARRY_REQUIRES_MIGRATION", "AMBIGUOUS_ACTIVE_SCHEDULE", "NO_ELIGIBLE_SCHEDULE",
          "CARRY_RESOLUTION_REQUIRED", "MOVE_SELECTION_MISMATCH", "ORDER_NOT_MOVABLE", "SCHEDULE_NOT_FOUND",
          "SCHEDULE_NOT_ORDERABLE", "MOVE_TARGET_NOT_LATER", "TARGET_QUOTA_INSUFFICIENT"},
         stockCodes);
// The allowed codes for moving and exchanging units and rescheduling whole deliveries.
const Codes deliveryCodes =
    with({"REVISION_CONFLICT", "ORDER_NOT_FOUND", "ORDER_NOT_MOVABLE", "SCHEDULE_NOT_FOUND",
          "SCHEDULE_NOT_ORDERABLE", "MOVE_TARGET_NOT_LATER", "TARGET_QUOTA_INSUFFICIENT",
          "EXCHANGE_REQUIRES_TWO_ORDERS", "INVALID_EXCHANGE_TARGET", "INVALID_DELIVERY_TARGET",
          "DELIVERY_SELECTION_CHANGED", "DELIVERY_SELECTION_EMPTY", "DELIVERY_HAS_PICKUPS"},
         stockCodes);
// Cylinder operations raise only these codes; they are not merged with stockCodes, so the
// overlapping ones are listed again.
const Codes cylinderCodes{"REVISION_CONFLICT",
                          "CYLINDER_ALREADY_OPEN",
                          "CYLINDER_OPENING_REQUIRED",
                          "INVALID_CYLINDER_AMOUNT",
                          "SCHEDULE_NOT_FOUND",
                          "CYLINDER_DELIVERY_NOT_DUE",
                          "CYLINDER_DELIVERY_ALREADY_RECEIVED",
                          "CYLINDER_EMPTY_INSUFFICIENT",
                          "EVENT_CLOCK_BEFORE_HISTORY",
                          "CYLINDER_STOCK_INSUFFICIENT"};

// Pairs a rule's name, used in messages and success counts, with the set of codes it may throw.
struct Op
{
    const char* name;
    const Codes* codes;
};

// The index of each entry is its case number in Walk::call. run also refers to 8 (carryWaiting),
// 12 (openCylinders) and 13 (adjustCylinders) by number, so the order must stay in step with the
// switch.
const Op ops[] = {
    {"createPeriod", &periodCodes},
    {"addSchedules", &periodCodes},
    {"changeDefaultQuota", &periodCodes},
    {"changeQuotaAndMove", &periodCodes},
    {"addBatch", &orderCodes},
    {"editOrder", &orderCodes},
    {"cancelOrder", &orderCodes},
    {"confirmPickup", &carryCodes},
    {"carryWaiting", &carryCodes},
    {"rescheduleOrder", &deliveryCodes},
    {"exchangeSchedules", &deliveryCodes},
    {"rescheduleDelivery", &deliveryCodes},
    {"openCylinders", &cylinderCodes},
    {"adjustCylinders", &cylinderCodes},
    {"receiveCylinders", &cylinderCodes},
    {"restoreOrder", &orderCodes},
};
constexpr std::size_t opCount = std::size(ops);

// Walk keeps one seeded generator and the current ledger. Each successful call replaces ledger_,
// so later steps build on earlier results. Failed calls leave it as it was. One counter feeds both
// the generated schedule ids and the ids the rules create.
class Walk
{
public:
    // The seed is the same one the ledger was generated from, so a run is fully repeatable.
    Walk(std::uint64_t seed, LedgerPtr start, bool mayOpenStock)
        : rng_(seed), ledger_(std::move(start)), mayOpenStock_(mayOpenStock)
    {
    }

    // Runs `steps` calls; returns how often each operation succeeded and each code was seen.
    void run(int steps, std::map<std::string, int>& successes, std::map<std::string, int>& seen)
    {
        for (int step = 0; step < steps; ++step) {
            std::size_t op = below(opCount);
            // Without mayOpenStock, openCylinders is swapped for adjustCylinders, which then gets
            // twice the usual share of steps.
            if (op == 12 && !mayOpenStock_)
                op = 13;
            // A serialized snapshot taken before the call. Comparing it afterwards proves a rule
            // never alters the ledger it was given, whether it fails or succeeds.
            const std::string before = LedgerCodec::toDocument(*ledger_);
            // The clock moves before the call, so the rules' clock lambda sees this step's time.
            tick();
            LedgerPtr result;
            std::string code;
            std::ostringstream what;
            // Only RuleViolation is caught. Any other exception escapes and fails the test.
            try {
                result = call(op, what);
            } catch (const RuleViolation& e) {
                code = e.code();
            }
            const std::string context =
                std::string("step ") + std::to_string(step) + " " + ops[op].name + " " + what.str();
            ASSERT_EQ(LedgerCodec::toDocument(*ledger_), before) << "input changed: " << context;
            if (!code.empty()) {
                // set::count is 0 or 1, so this fails on any code not listed for the operation's
                // group.
                ASSERT_TRUE(ops[op].codes->count(code)) << "unlisted code " << code << ": " << context;
                ++seen[code];
                continue;
            }
            ASSERT_TRUE(result) << context;
            // Pointer identity, not equality: only carryWaiting (op 8) may hand back the input
            // itself.
            if (result == ledger_) {
                // Only a carry-over with nothing to do gives back the very same ledger.
                ASSERT_EQ(op, 8u) << context;
                continue;
            }
            // Every real change raises the ledger revision by exactly one.
            ASSERT_EQ(result->revision(), ledger_->revision() + 1) << context;
            const std::string document = LedgerCodec::toDocument(*result);
            LedgerPtr reread;
            // The reader applies its own consistency checks and rejects a bad document with a
            // RuleViolation.
            try {
                reread = LedgerCodec::fromDocument(document);
            } catch (const RuleViolation& e) {
                FAIL() << "result refused by the reader with " << e.code() << ": " << context;
            }
            // The result must survive a round trip: equal as an object and identical byte for byte
            // when written again.
            ASSERT_TRUE(*reread == *result) << "read back differs: " << context;
            ASSERT_EQ(LedgerCodec::toDocument(*reread), document) << context;
            ++successes[ops[op].name];
            ledger_ = result;
        }
    }

private:
    std::size_t below(std::size_t n)
    {
        // Guards n == 0, where n - 1 would wrap around to the largest size_t and give a huge
        // range.
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }
    std::int64_t between(std::int64_t lo, std::int64_t hi)
    {
        // Both ends are inclusive: between(-3, 3) yields one of seven values.
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    // The clock moves forward a little each step; now and then a step runs on a clock that lags
    // behind the ledger's history.
    void tick()
    {
        // base_ only moves forward, by 0 to 180 minutes a step.
        base_ += std::chrono::minutes(between(0, 180));
        // In about 4% of steps the clock lags base_ by 1 hour to 20 days. base_ itself does not
        // move back, so the next ordinary step returns ahead of the history.
        clock_ = chance(0.04) ? base_ - std::chrono::hours(between(1, 24 * 20)) : base_;
    }

    std::int64_t revision()
    {
        // About 4% of calls pass a revision one too high or one too low, with equal odds, to reach
        // REVISION_CONFLICT.
        return chance(0.04) ? ledger_->revision() + (chance(0.5) ? 1 : -1) : ledger_->revision();
    }

    // About 5% of unit revisions are one ahead, making them stale.
    std::int64_t unitRevision(const OrderUnit& u) { return chance(0.05) ? u.revision() + 1 : u.revision(); }

    // A day near the ledger's deliveries.
    Day today()
    {
        const auto& s = ledger_->schedules();
        // A random schedule date shifted by −3 to +3 days. With schedules 5 and 12 March, for
        // example, this spans 2 to 15 March.
        return s[below(s.size())]->date() + std::chrono::days(between(-3, 3));
    }

    const OrderUnit* anyUnit()
    {
        const auto& u = ledger_->units();
        // Yields null when the ledger has no units; callers pass null on to unitId.
        return u.empty() ? nullptr : u[below(u.size())].get();
    }

    // Mostly a unit that can still move.
    const OrderUnit* openUnit()
    {
        std::vector<const OrderUnit*> open;
        for (const auto& u : ledger_->units())
            if (u->canMove())
                open.push_back(u.get());
        // In 10% of calls, or when nothing can move, any unit is used instead, so picked-up or
        // cancelled units reach the rules too.
        if (open.empty() || chance(0.1))
            return anyUnit();
        return open[below(open.size())];
    }

    // A null unit, and 5% of real ones, become an id no unit has.
    std::string unitId(const OrderUnit* u) { return u && !chance(0.05) ? u->id() : "missing-unit"; }

    std::string scheduleId()
    {
        const auto& s = ledger_->schedules();
        // 5% of picks are an id no schedule has.
        return chance(0.05) ? "missing-schedule" : s[below(s.size())]->id();
    }

    // The units on one schedule that canMove reports as still movable.
    std::vector<const OrderUnit*> openUnitsOn(const std::string& scheduleId)
    {
        std::vector<const OrderUnit*> out;
        for (const auto& u : ledger_->units())
            if (u->scheduleId() == scheduleId && u->canMove())
                out.push_back(u.get());
        return out;
    }

    // Month `offset` months after the ledger's current period, and a day in it.
    Day dayInMonth(int offset, unsigned day)
    {
        // The period string is year_month. Characters 0–3 are the year and 5–6 the month, so
        // "2025_04" gives 2025 and 4.
        const std::string& p = ledger_->currentPeriod();
        std::chrono::year_month ym{std::chrono::year(std::stoi(p.substr(0, 4))),
                                   std::chrono::month(static_cast<unsigned>(std::stoi(p.substr(5, 2))))};
        // year_month arithmetic carries across years: "2025_12" plus one month is January 2026.
        ym += std::chrono::months(offset);
        // Callers ask for days 1 to 28 only, which exist in every month.
        return Day(ym / std::chrono::day(day));
    }

    // Ids p1, p2, … take their numbers from the shared counter, so they never repeat within a
    // walk. The quota is 1 to 12.
    Schedule newSchedule(Day date) { return plan("p" + std::to_string(++counter_), date, between(1, 12)); }

    // Half the time there is no NIK. Of the rest, 10% are a short "12345" and the others are 16
    // random digits.
    std::optional<std::string> nik()
    {
        if (chance(0.5))
            return std::nullopt;
        if (chance(0.1))
            return std::string("12345");
        std::string s;
        for (int i = 0; i < 16; ++i)
            s.push_back(static_cast<char>('0' + below(10)));
        return s;
    }

    std::string name()
    {
        // The names mix casings and trailing spaces with a blank and an empty name and raw escaped
        // bytes, so the name checks see valid and invalid input alike.
        static const char* names[] = {"SITI",
                                      "budi ",
                                      "Ayu Lestari",
                                      "  ",
                                      "WAYAN",
                                      "\xC3\xB1"
                                      "and\xC3\xBA",
                                      "AN\xFFI",
                                      ""};
        return names[below(std::size(names))];
    }

    // Units to move on and their later destinations, `count` of them from `pool`.
    UnitTargets moveOn(const std::vector<UnitPtr>& pool, std::int64_t count, Day after)
    {
        // Units are drawn from the pool with replacement and keyed by id. A unit drawn twice keeps
        // only its last target, so the map may hold fewer than count moves. This also reaches
        // MOVE_SELECTION_MISMATCH.
        UnitTargets moves;
        std::vector<std::string> later;
        for (const auto& s : ledger_->schedules())
            if (s->date() > after)
                later.push_back(s->id());
        for (std::int64_t i = 0; i < count && !pool.empty(); ++i) {
            // The target is usually a schedule dated after `after`. 10% of the time, or when there
            // is none, it is any id, including a missing one.
            const std::string target =
                later.empty() || chance(0.1) ? scheduleId() : later[below(later.size())];
            moves[pool[below(pool.size())]->id()] = target;
        }
        return moves;
    }

    LedgerPtr call(std::size_t op, std::ostringstream& what)
    {
        // A fresh OrderRules for each call. Its id factory draws "g<n>" from the same counter as
        // newSchedule, and its clock reads clock_ as tick left it.
        OrderRules rules([this] { return "g" + std::to_string(++counter_); }, [this] { return clock_; });
        const Day day = today();
        what << "today " << formatDate(day) << " ";
        switch (op) {
        case 0: { // createPeriod
            // 85% target the next month. Otherwise the offset is −1 to 2, which can repeat or
            // precede the current period, or skip a month.
            const int offset = chance(0.85) ? 1 : static_cast<int>(between(-1, 2));
            std::vector<Schedule> schedules;
            // Zero to three schedules; zero reaches SCHEDULES_REQUIRED.
            const std::size_t n = below(4);
            for (std::size_t i = 0; i < n; ++i)
                schedules.push_back(newSchedule(dayInMonth(offset, static_cast<unsigned>(between(1, 28)))));
            // plan is applied again with the same id and date, only to give the new schedules
            // larger quotas, 5 to 40.
            for (auto& s : schedules)
                s = plan(s.id(), s.date(), between(5, 40));
            // In 70% of calls today is the first day of the new month. Otherwise it is a day near
            // the existing deliveries.
            const Day firstNew = dayInMonth(offset, 1);
            const Day when = chance(0.7) ? firstNew : day;
            UnitTargets moves;
            // 30% of calls add 1 to 3 moves of open units to schedules after the new month's first
            // day. Those schedules are existing ones, since the new ones are not yet in the
            // ledger.
            if (chance(0.3)) {
                std::vector<UnitPtr> pool;
                for (const auto& u : ledger_->units())
                    if (u->canMove())
                        pool.push_back(u);
                moves = moveOn(pool, between(1, 3), firstNew);
            }
            return rules.createPeriod(ledger_, {.expectedRevision = revision(),
                                                .today = when,
                                                .schedules = schedules,
                                                .carryPrevious = chance(0.7),
                                                .moves = moves});
        }
        case 1: { // addSchedules
            std::vector<Schedule> schedules;
            // Zero to two schedules, plus one more 90% of the time, so an empty list comes up only
            // now and then.
            const std::size_t n = below(3) + (chance(0.9) ? 1 : 0);
            for (std::size_t i = 0; i < n; ++i)
                schedules.push_back(
                    newSchedule(dayInMonth(chance(0.9) ? 0 : 1, static_cast<unsigned>(between(1, 28)))));
            return rules.addSchedules(ledger_, {.expectedRevision = revision(),
                                                .today = chance(0.8) ? dayInMonth(0, 1) : day,
                                                .schedules = schedules});
        }
        case 2:
            // Quotas −1 and 0 reach INVALID_QUOTA; the others, up to 60, are valid.
            return rules.changeDefaultQuota(ledger_,
                                            {.expectedRevision = revision(), .quota = between(-1, 60)});
        case 3: { // changeQuotaAndMove
            const std::string id = scheduleId();
            const std::int64_t booked = ledger_->booked(id);
            // The new quota is booked ± 3, floored at 1, or at 0 in 5% of calls. With 8 booked and
            // a draw of −3, the quota is 5 and the excess is 3.
            const std::int64_t quota = std::max<std::int64_t>(chance(0.05) ? 0 : 1, booked + between(-3, 3));
            std::vector<std::string> ids;
            const auto open = openUnitsOn(id);
            // In 10% of calls one unit too many is requested, to reach MOVE_SELECTION_MISMATCH.
            const std::int64_t excess = std::max<std::int64_t>(0, booked - quota) + (chance(0.1) ? 1 : 0);
            // Drawn with replacement, so a unit may appear twice, as in the "one unit twice" case.
            for (std::int64_t i = 0; i < excess && !open.empty(); ++i)
                ids.push_back(open[below(open.size())]->id());
            std::optional<std::string> target;
            // 10% of calls give no target at all.
            if (!chance(0.1))
                target = scheduleId();
            what << id << " quota " << quota;
            return rules.changeQuotaAndMove(ledger_, {.expectedRevision = revision(),
                                                      .today = day,
                                                      .scheduleId = id,
                                                      .quota = quota,
                                                      .unitIds = ids,
                                                      .targetScheduleId = target});
        }
        case 4: { // addBatch
            std::vector<CustomerOrderDraft> drafts;
            // Zero to two drafts, plus one more 95% of the time. 5% of drafts ask for quantity 0.
            const std::size_t n = below(3) + (chance(0.95) ? 1 : 0);
            for (std::size_t i = 0; i < n; ++i) {
                CustomerOrderDraft::Fields f{.name = name(),
                                             .quantity = chance(0.05) ? 0 : between(1, 3),
                                             .paid = chance(0.5),
                                             .deposited = chance(0.3)};
                // Half the drafts name an existing customer, 5% of them by a missing id. 70% of
                // those reuse the customer's own NIK; the rest get a random one.
                if (chance(0.5)) {
                    const auto& c = ledger_->customers();
                    const Customer& customer = *c[below(c.size())];
                    f.customerId = chance(0.05) ? "missing-customer" : customer.id();
                    f.nik = chance(0.7) ? customer.nik() : nik();
                } else {
                    f.nik = nik();
                }
                drafts.emplace_back(std::move(f));
            }
            // Mostly an open schedule of the current period.
            std::vector<std::string> orderable;
            for (const auto& s : ledger_->schedules())
                if (!s->closed() && s->period() == ledger_->currentPeriod())
                    orderable.push_back(s->id());
            // 80% of batches go to an open schedule of the current period, when one exists.
            // Otherwise any schedule id is used, including a missing one.
            std::string id =
                orderable.empty() || chance(0.2) ? scheduleId() : orderable[below(orderable.size())];
            Day when = day;
            // 60% of the time today is set 0 to 2 days before the chosen schedule's date.
            if (chance(0.6) && ledger_->findSchedule(id))
                when = ledger_->findSchedule(id)->date() - std::chrono::days(below(3));
            return rules.addBatch(
                ledger_, {.expectedRevision = revision(), .today = when, .scheduleId = id, .drafts = drafts});
        }
        case 5: { // editOrder
            const OrderUnit* u = anyUnit();
            // With no units at all, the call names a missing unit so ORDER_NOT_FOUND can still be
            // reached.
            if (!u)
                return rules.editOrder(ledger_, {.expectedRevision = revision(),
                                                 .expectedUnitRevision = 1,
                                                 .unitId = "missing-unit",
                                                 .name = "X",
                                                 .paid = true,
                                                 .deposited = false});
            what << u->id();
            // For a picked-up unit, paid is cleared 10% of the time to reach
            // PICKED_ORDER_MUST_REMAIN_PAID.
            return rules.editOrder(ledger_, {.expectedRevision = revision(),
                                             .expectedUnitRevision = unitRevision(*u),
                                             .unitId = unitId(u),
                                             .name = name(),
                                             .nik = nik(),
                                             .paid = u->pickedUp() ? chance(0.9) : chance(0.5),
                                             .deposited = chance(0.4)});
        }
        case 6: { // cancelOrder
            const OrderUnit* u = openUnit();
            what << (u ? u->id() : "");
            return rules.cancelOrder(ledger_, {.expectedRevision = revision(),
                                               .expectedUnitRevision = u ? unitRevision(*u) : 1,
                                               .unitId = unitId(u)});
        }
        case 7: { // confirmPickup
            const OrderUnit* u = openUnit();
            std::optional<std::string> slot;
            // 40% of pickups name a slot. Mostly it is a real one from pickupSlots when the unit
            // can move; otherwise it is any schedule id.
            if (u && chance(0.4)) {
                if (chance(0.7) && u->canMove()) {
                    const auto slots = OrderRules::pickupSlots(*ledger_, day, u->id());
                    if (!slots.empty())
                        slot = slots[below(slots.size())].scheduleId();
                } else {
                    slot = scheduleId();
                }
            }
            what << (u ? u->id() : "") << " slot " << slot.value_or("-");
            return rules.confirmPickup(ledger_, {.expectedRevision = revision(),
                                                 .expectedUnitRevision = u ? unitRevision(*u) : 1,
                                                 .today = day,
                                                 .unitId = unitId(u),
                                                 .slotScheduleId = slot});
        }
        case 8: { // carryWaiting
            UnitTargets targets;
            std::optional<CarryPreview> preview;
            // A refused preview is swallowed here. carryWaiting then runs without targets and
            // reports its own code.
            try {
                preview = OrderRules::previewCarry(*ledger_, day);
            } catch (const RuleViolation&) {
            }
            // Targets are chosen only when the preview shows an overflow, or in 10% of calls. They
            // are drawn from both the carried and the regular units, overflow many, plus one extra
            // 10% of the time.
            if (preview && (preview->overflow() > 0 || chance(0.1))) {
                std::vector<UnitPtr> pool = preview->carryChoices();
                for (const auto& u : preview->regularChoices())
                    pool.push_back(u);
                // The carry target's date is the lower bound for the destinations moveOn picks.
                const Day targetDay = ledger_->schedule(preview->targetScheduleId())->date();
                targets = moveOn(pool, preview->overflow() + (chance(0.1) ? 1 : 0), targetDay);
            }
            return rules.carryWaiting(
                ledger_, {.expectedRevision = revision(), .today = day, .rescheduledUnitTargets = targets});
        }
        case 9: { // rescheduleOrder
            const OrderUnit* u = openUnit();
            return rules.rescheduleOrder(ledger_, {.expectedRevision = revision(),
                                                   .expectedUnitRevision = u ? unitRevision(*u) : 1,
                                                   .today = day,
                                                   .unitId = unitId(u),
                                                   .targetScheduleId = scheduleId()});
        }
        case 10: { // exchangeSchedules
            const OrderUnit* a = openUnit();
            const OrderUnit* b = openUnit();
            // Without two units, the exchange is called with no units and no moves, to reach its
            // refusal.
            if (!a || !b)
                return rules.exchangeSchedules(ledger_, {.expectedRevision = revision()});
            // If a and b are the same unit, the map holds a single entry.
            std::map<std::string, std::int64_t> revisions{{a->id(), unitRevision(*a)},
                                                          {b->id(), unitRevision(*b)}};
            std::vector<std::pair<std::string, std::string>> moves;
            // 70% of exchanges swap the two units' schedules. The rest send them to random
            // schedules, and b may get a missing id.
            if (chance(0.7))
                moves = {{a->id(), b->scheduleId()}, {b->id(), a->scheduleId()}};
            else
                moves = {{a->id(), scheduleId()}, {unitId(b), scheduleId()}};
            // 5% of exchanges add a third move, for a unit already listed.
            if (chance(0.05))
                moves.emplace_back(a->id(), scheduleId());
            what << a->id() << " " << b->id();
            return rules.exchangeSchedules(
                ledger_, {.expectedRevision = revision(), .unitRevisions = revisions, .moves = moves});
        }
        case 11: { // rescheduleDelivery
            const std::string source = scheduleId();
            const auto open = openUnitsOn(source);
            // A date-only reschedule selects every open unit and always creates a new schedule.
            // Otherwise each unit is taken with odds of one half.
            const bool dateOnly = chance(0.3);
            std::vector<std::string> ids;
            for (const auto* u : open)
                if (dateOnly || chance(0.5))
                    ids.push_back(u->id());
            // 5% of calls add a unit from anywhere, possibly one not on the source schedule.
            if (chance(0.05))
                ids.push_back(unitId(anyUnit()));
            std::optional<Schedule> created;
            std::optional<std::string> target;
            if (dateOnly || chance(0.4))
                created = newSchedule(day + std::chrono::days(between(0, 10)));
            // A target id is given when no schedule is created, and in 5% of calls alongside a new
            // one.
            if (!created || chance(0.05))
                target = scheduleId();
            what << source << (dateOnly ? " date only" : "");
            return rules.rescheduleDelivery(ledger_, {.expectedRevision = revision(),
                                                      .today = day,
                                                      .sourceScheduleId = source,
                                                      .unitIds = ids,
                                                      .targetScheduleId = target,
                                                      .newSchedule = created,
                                                      .dateOnly = dateOnly});
        }
        case 12:
            // Full counts run from 0 to 200. Empty counts run from 0 to 100, with −1 possible in
            // 5% of calls.
            return rules.openCylinders(ledger_, {.expectedRevision = revision(),
                                                 .full = between(0, 200),
                                                 .empty = between(chance(0.05) ? -1 : 0, 100)});
        case 13: {
            // The reasons include a blank one and one ending in a raw escaped byte, besides
            // ordinary text.
            static const char* reasons[] = {"Koreksi stok", "  ", "Tabung bocor", "bocor \xC3"};
            return rules.adjustCylinders(ledger_, {.expectedRevision = revision(),
                                                   .fullDelta = between(-5, 5),
                                                   .emptyDelta = between(-5, 5),
                                                   .reason = reasons[below(std::size(reasons))]});
        }
        case 14: {
            // The whole quota, or what came of a short delivery (now and then a number out of range).
            const std::optional<std::int64_t> received =
                chance(0.5) ? std::nullopt : std::optional<std::int64_t>(between(-1, 12));
            return rules.receiveCylinders(
                ledger_, {.expectedRevision = revision(), .scheduleId = scheduleId(), .received = received});
        }
        default: { // restoreOrder, mostly of a cancelled unit
            const OrderUnit* u = anyUnit();
            // Up to four more draws try to land on a cancelled unit; otherwise the last unit drawn
            // is used.
            for (std::size_t tries = 0; tries < 4 && u && !u->cancelled(); ++tries)
                u = anyUnit();
            what << (u ? u->id() : "");
            return rules.restoreOrder(ledger_, {.expectedRevision = revision(),
                                                .expectedUnitRevision = u ? unitRevision(*u) : 1,
                                                .today = day,
                                                .unitId = unitId(u)});
        }
        }
    }

    std::mt19937_64 rng_;
    LedgerPtr ledger_;
    bool mayOpenStock_;
    // Both clocks start at the same instant. base_ only moves forward, while clock_ may lag behind
    // it.
    Instant base_ = at(Day(std::chrono::year(2025) / 1 / 20), 0);
    Instant clock_ = base_;
    // Shared by the generated schedule ids and the rules' id factory; it counts up over the whole
    // walk.
    std::uint64_t counter_ = 0;
};

TEST(RulesProperty, RandomRuleSequencesKeepEveryLedgerConsistent)
{
    struct Run
    {
        std::uint64_t seed;
        // The length of the generated stock journal.
        std::size_t journal; // 0: no stock journal at the start
        bool mayOpenStock;
        // The number of legacy carried units generated into the starting ledger; run 15 gets one.
        std::size_t legacyCarries;
    };
    // Six fixed seeds: stock opening is allowed only in run 12, journals are used in runs 13, 14
    // and 16, and a legacy carry appears only in run 15.
    const Run runs[] = {{11, 0, false, 0},  {12, 0, true, 0},  {13, 30, false, 0},
                        {14, 60, false, 0}, {15, 0, false, 1}, {16, 30, false, 0}};
    std::map<std::string, int> successes;
    std::map<std::string, int> seen;
    for (const Run& r : runs) {
        SCOPED_TRACE("seed " + std::to_string(r.seed));
        const LedgerPtr start = testing::generateLedger({.seed = r.seed,
                                                         .customers = 8,
                                                         .schedules = 8,
                                                         .units = 40,
                                                         .journal = r.journal,
                                                         .deliverySourceFraction = 0.2,
                                                         .legacyCarries = r.legacyCarries,
                                                         .uuidIds = false});
        // 700 steps per run. Successes and seen codes add up over all six runs.
        Walk(r.seed, start, r.mayOpenStock).run(700, successes, seen);
        // An ASSERT inside run returns only from run, so the test stops here instead of walking on
        // with later seeds.
        if (HasFatalFailure())
            return;
    }
    // The walk must reach every rule's success path, not only its failures.
    for (const Op& op : ops)
        EXPECT_GT(successes[op.name], 0) << op.name << " never succeeded";
    std::ostringstream summary;
    for (const auto& [name, n] : successes)
        summary << name << " " << n << ", ";
    summary << "\ncodes: ";
    for (const auto& [code, n] : seen)
        summary << code << " " << n << ", ";
    // The counts go into the test report as a property and are also printed.
    RecordProperty("summary", summary.str());
    std::cout << summary.str() << "\n";
}

} // namespace
} // namespace korvila::rulestest
