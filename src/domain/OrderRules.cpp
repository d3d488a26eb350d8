// The rule object, its shared checks, the carry step and the rules of periods, schedules and
// quotas.

#include "domain/OrderRules.h"

#include "domain/CylinderInventory.h"
#include "domain/RuleViolation.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace korvila {

namespace {

[[noreturn]] void fail(std::string_view code)
{
    throw RuleViolation(code);
}

// Hash of an id by its length and its last eight characters: ids are random UUIDs, so this is
// as good as hashing the whole text and several times cheaper on ledgers of many units.
struct IdTailHash
{
    std::size_t operator()(std::string_view id) const noexcept
    {
        if (id.size() < 8)
            return std::hash<std::string_view>()(id);
        std::uint64_t tail;
        std::memcpy(&tail, id.data() + id.size() - 8, 8);
        return static_cast<std::size_t>((tail ^ id.size()) * 0x9E3779B97F4A7C15ull);
    }
};

// True when any schedule has more units booked than its quota; one pass over the units.
bool anyOverbooked(const Ledger& ledger)
{
    std::unordered_map<std::string_view, std::int64_t, IdTailHash> booked;
    booked.reserve(ledger.schedules().size() * 2);
    for (const SchedulePtr& s : ledger.schedules())
        booked.emplace(s->id(), 0);
    for (const UnitPtr& unit : ledger.units()) {
        if (unit->cancelled() || unit->carriedOut())
            continue;
        auto it = booked.find(unit->scheduleId());
        if (it != booked.end())
            ++it->second;
    }
    for (const SchedulePtr& s : ledger.schedules())
        if (booked[s->id()] > s->quota())
            return true;
    return false;
}

std::vector<Schedule> sortedByDate(std::vector<Schedule> schedules)
{
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const Schedule& a, const Schedule& b) { return a.date() < b.date(); });
    return schedules;
}

// Quota minus the units booked on the schedule, counted by one scan: cheaper than building the
// ledger's booking index for a single question about a fresh ledger.
std::int64_t freePlaces(const Ledger& ledger, const Schedule& schedule)
{
    std::int64_t booked = 0;
    for (const UnitPtr& unit : ledger.units())
        if (unit->scheduleId() == schedule.id() && !unit->cancelled() && !unit->carriedOut())
            ++booked;
    return schedule.quota() - booked;
}

} // namespace

OrderRules::OrderRules(IdSource newId, Clock now) : newId_(std::move(newId)), now_(std::move(now)) {}

void OrderRules::guard(const Ledger& ledger, std::int64_t expectedRevision)
{
    if (expectedRevision != ledger.revision())
        fail(codes::REVISION_CONFLICT);
}

void OrderRules::orderable(const Schedule& schedule, Day today)
{
    if (schedule.closed() || schedule.date() < today)
        fail(codes::SCHEDULE_NOT_ORDERABLE);
}

LedgerPtr OrderRules::next(const Ledger& ledger, Ledger::Next values) const
{
    if (ledger.inventory() && values.units)
        values.inventory = syncCylinders(ledger, *values.units, now_(), newId_);
    return ledger.next(std::move(values));
}

void OrderRules::modern(const Ledger& ledger)
{
    for (const UnitPtr& unit : ledger.units()) {
        if (unit->carriedOut() || (unit->originId() && !unit->originId()->empty()) ||
            (unit->carriedToId() && !unit->carriedToId()->empty()))
            fail(codes::LEGACY_CARRY_REQUIRES_MIGRATION);
    }
}

LedgerPtr OrderRules::commitCarry(const Ledger& ledger, const std::vector<UnitPtr>& carried, Day today,
                                  const UnitTargets& moves, const Schedule& target) const
{
    modern(ledger);
    const std::int64_t carriedCount = static_cast<std::int64_t>(carried.size());
    const std::int64_t overflow = std::max<std::int64_t>(0, carriedCount - freePlaces(ledger, target));
    if (static_cast<std::int64_t>(moves.size()) != overflow)
        fail(overflow > 0 && moves.empty() ? codes::CARRY_RESOLUTION_REQUIRED
                                           : codes::MOVE_SELECTION_MISMATCH);

    const Instant at = now_();
    std::unordered_set<std::string_view> carriedIds;
    carriedIds.reserve(carried.size());
    for (const UnitPtr& unit : carried)
        carriedIds.insert(unit->id());

    std::vector<UnitPtr> units = ledger.units();
    if (!carriedIds.empty()) {
        for (UnitPtr& unit : units)
            if (carriedIds.count(unit->id()))
                unit =
                    std::make_shared<const OrderUnit>(transfer(*unit, target.id(), TransferKind::carry, at));
    }

    std::size_t movedOn = 0;
    if (!moves.empty()) {
        for (UnitPtr& unit : units) {
            auto move = moves.find(unit->id());
            if (move == moves.end())
                continue;
            ++movedOn;
            if (!unit->canMove() || unit->scheduleId() != target.id())
                fail(codes::ORDER_NOT_MOVABLE);
            const Schedule& destination = *ledger.schedule(move->second);
            orderable(destination, today);
            if (!(destination.date() > target.date()))
                fail(codes::MOVE_TARGET_NOT_LATER);
            unit = std::make_shared<const OrderUnit>(
                transfer(*unit, destination.id(), TransferKind::reschedule, at));
        }
    }
    if (movedOn != moves.size())
        fail(codes::ORDER_NOT_FOUND);

    LedgerPtr result = next(ledger, {.units = std::move(units)});
    if (anyOverbooked(*result))
        fail(codes::TARGET_QUOTA_INSUFFICIENT);
    return result;
}

LedgerPtr OrderRules::createPeriod(const LedgerPtr& ledger, bool carryPrevious, std::int64_t expectedRevision,
                                   std::vector<Schedule> schedules, Day today, const UnitTargets& moves) const
{
    guard(*ledger, expectedRevision);
    if (schedules.empty())
        fail(codes::SCHEDULES_REQUIRED);

    const std::vector<Schedule> sorted = sortedByDate(std::move(schedules));
    const std::string period = sorted.front().period();

    // A new schedule with delivery sources would name schedules the ledger may not have; new
    // schedules start unlinked.
    std::set<std::string_view> newIds;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Schedule& s = sorted[i];
        if (s.period() != period || s.closed() || !s.deliverySourceIds().empty())
            fail(codes::INVALID_NEW_PERIOD);
        if (i > 0 && sorted[i - 1].date() == s.date())
            fail(codes::INVALID_NEW_PERIOD);
        if (!newIds.insert(s.id()).second)
            fail(codes::INVALID_NEW_PERIOD);
    }
    for (const SchedulePtr& existing : ledger->schedules())
        if (existing->period() == period || newIds.count(existing->id()))
            fail(codes::INVALID_NEW_PERIOD);

    if (!(period > ledger->currentPeriod()))
        fail(codes::PERIOD_NOT_LATER);

    const Schedule* eligible = nullptr;
    for (const Schedule& s : sorted) {
        if (!(s.date() < today)) {
            eligible = &s;
            break;
        }
    }
    if (!eligible)
        fail(codes::NO_ELIGIBLE_SCHEDULE);

    std::vector<UnitPtr> carried;
    if (carryPrevious) {
        std::unordered_set<std::string_view> oldPeriodIds;
        for (const SchedulePtr& s : ledger->schedules())
            if (s->period() == ledger->currentPeriod())
                oldPeriodIds.insert(s->id());
        for (const UnitPtr& unit : ledger->units())
            if (unit->canMove() && oldPeriodIds.count(unit->scheduleId()))
                carried.push_back(unit);
    }
    if (eligible->quota() < static_cast<std::int64_t>(carried.size()) && moves.empty())
        fail(codes::CARRY_EXCEEDS_QUOTA);

    std::vector<SchedulePtr> allSchedules = ledger->schedules();
    for (const Schedule& s : sorted)
        allSchedules.push_back(std::make_shared<const Schedule>(s));
    // The new period with its schedules, everything else (the revision included) as it was; the
    // carry step then raises the revision.
    const LedgerPtr intermediate = Ledger::create({.currentPeriod = period,
                                                   .customers = ledger->customers(),
                                                   .defaultQuota = ledger->defaultQuota(),
                                                   .inventory = ledger->inventory(),
                                                   .revision = ledger->revision(),
                                                   .schedules = std::move(allSchedules),
                                                   .units = ledger->units()});
    return commitCarry(*intermediate, carried, today, moves, *eligible);
}

LedgerPtr OrderRules::addSchedules(const LedgerPtr& ledger, std::int64_t expectedRevision, Day today,
                                   std::vector<Schedule> schedules) const
{
    guard(*ledger, expectedRevision);
    if (schedules.empty())
        fail(codes::INVALID_SCHEDULE);
    std::set<std::string_view> ids;
    std::set<Day> dates;
    for (const SchedulePtr& existing : ledger->schedules()) {
        ids.insert(existing->id());
        dates.insert(existing->date());
    }
    for (const Schedule& s : schedules) {
        // New schedules start unlinked (see createPeriod).
        if (s.period() != ledger->currentPeriod() || s.closed() || !s.deliverySourceIds().empty())
            fail(codes::INVALID_SCHEDULE);
        // Existing ids and dates, then those of the new schedules before this one.
        if (!ids.insert(s.id()).second || !dates.insert(s.date()).second)
            fail(codes::INVALID_SCHEDULE);
    }
    for (const Schedule& s : schedules)
        orderable(s, today);

    std::vector<SchedulePtr> allSchedules = ledger->schedules();
    for (Schedule& s : schedules)
        allSchedules.push_back(std::make_shared<const Schedule>(std::move(s)));
    return next(*ledger, {.schedules = std::move(allSchedules)});
}

LedgerPtr OrderRules::changeDefaultQuota(const LedgerPtr& ledger, std::int64_t expectedRevision,
                                         std::int64_t quota) const
{
    guard(*ledger, expectedRevision);
    if (quota < 1)
        fail(codes::INVALID_QUOTA);
    return next(*ledger, {.defaultQuota = quota});
}

LedgerPtr OrderRules::changeQuotaAndMove(const LedgerPtr& ledger, std::int64_t expectedRevision, Day today,
                                         std::int64_t quota, const std::vector<std::string>& unitIds,
                                         const std::string& scheduleId,
                                         const std::optional<std::string>& targetScheduleId) const
{
    guard(*ledger, expectedRevision);
    const SchedulePtr& schedule = ledger->schedule(scheduleId);
    if (quota < 1)
        fail(codes::INVALID_QUOTA);
    const std::int64_t excess = std::max<std::int64_t>(0, ledger->booked(scheduleId) - quota);
    const std::set<std::string_view> distinct(unitIds.begin(), unitIds.end());
    if (static_cast<std::int64_t>(unitIds.size()) != excess || distinct.size() != unitIds.size())
        fail(codes::MOVE_SELECTION_MISMATCH);

    std::vector<UnitPtr> units = ledger->units();
    std::vector<std::size_t> positions;
    if (excess > 0) {
        if (!targetScheduleId || *targetScheduleId == scheduleId)
            fail(codes::INVALID_MOVE_TARGET);
        const Schedule& target = *ledger->schedule(*targetScheduleId);
        orderable(target, today);
        if (!(target.date() > schedule->date()))
            fail(codes::MOVE_TARGET_NOT_LATER);
        for (const std::string& id : unitIds) {
            const auto position = ledger->unitIndex(id);
            if (!position)
                fail(codes::ORDER_NOT_FOUND);
            const OrderUnit& unit = *units[*position];
            if (unit.scheduleId() != scheduleId || !unit.canMove())
                fail(codes::ORDER_NOT_MOVABLE);
            positions.push_back(*position);
        }
        if (ledger->remaining(*targetScheduleId) < excess)
            fail(codes::TARGET_QUOTA_INSUFFICIENT);
    }

    std::vector<SchedulePtr> schedules = ledger->schedules();
    for (SchedulePtr& s : schedules)
        if (s->id() == scheduleId)
            s = std::make_shared<const Schedule>(schedule->withQuota(quota));
    for (std::size_t position : positions)
        units[position] = std::make_shared<const OrderUnit>(
            transfer(*units[position], *targetScheduleId, TransferKind::quotaMove, now_()));
    return next(*ledger, {.schedules = std::move(schedules), .units = std::move(units)});
}

} // namespace korvila
