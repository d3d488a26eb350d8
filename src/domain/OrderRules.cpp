// The rule object, its shared checks, the carry step and the rules of periods, schedules and
// quotas.

#include "domain/OrderRules.h"

#include "domain/CylinderInventory.h"
#include "domain/RuleViolation.h"
#include "domain/RulesIndex.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace korvila {

namespace {

// Every rule refusal goes through here, and [[noreturn]] lets a caller end a branch with it
// without a return.
[[noreturn]] void fail(std::string_view code)
{
    throw RuleViolation(code);
}

std::vector<Schedule> sortedByDate(std::vector<Schedule> schedules)
{
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const Schedule& a, const Schedule& b) { return a.date() < b.date(); });
    return schedules;
}

} // namespace

OrderRules::OrderRules(IdSource newId, Clock now) : newId_(std::move(newId)), now_(std::move(now)) {}

void OrderRules::guard(const Ledger& ledger, std::int64_t expectedRevision)
{
    // A mismatch means the ledger changed since the caller read it, so the whole rule is refused
    // before any other check.
    if (expectedRevision != ledger.revision())
        fail(codes::REVISION_CONFLICT);
}

void OrderRules::orderable(const Schedule& schedule, Day today)
{
    // A schedule dated today still takes orders; only earlier dates and closed schedules are
    // refused.
    if (schedule.closed() || schedule.date() < today)
        fail(codes::SCHEDULE_NOT_ORDERABLE);
}

LedgerPtr OrderRules::next(const Ledger& ledger, Ledger::Next values) const
{
    // The stock journal is recomputed only when the ledger has one and the rule supplies a new
    // unit list; changes to schedules or quotas alone leave it as it is.
    if (ledger.inventory() && values.units)
        values.inventory = syncCylinders(ledger, *values.units, now_(), newId_);
    return ledger.next(std::move(values));
}

void OrderRules::modern(const OrderUnit& unit)
{
    // An empty origin or carried-to id counts as absent, so only a carried-out flag or a non-empty
    // link marks the old way.
    if (unit.carriedOut() || (unit.originId() && !unit.originId()->empty()) ||
        (unit.carriedToId() && !unit.carriedToId()->empty()))
        fail(codes::LEGACY_CARRY_REQUIRES_MIGRATION);
}

LedgerPtr OrderRules::commitCarry(const Ledger& ledger, const std::vector<UnitPtr>& carried, Day today,
                                  const UnitTargets& moves, const Schedule& target,
                                  const BookedCounts* counted) const
{
    // One pass over the units: the legacy test, and the bookings of every schedule, which the
    // quota check at the end updates with the moves instead of counting the result again.
    BookedCounts booked;
    // Counts handed in come from a pass that already made the legacy test; otherwise this pass
    // makes it. Every schedule starts at zero, so a later lookup finds an entry even for an empty
    // delivery.
    if (counted) {
        booked = *counted;
    } else {
        booked.reserve(ledger.schedules().size() * 2);
        for (const SchedulePtr& s : ledger.schedules())
            booked.emplace(s->id(), 0);
        for (const UnitPtr& unit : ledger.units()) {
            // This runs before the cancelled test, so a cancelled legacy unit also refuses the
            // ledger.
            modern(*unit);
            if (unit->cancelled())
                continue;
            if (auto it = booked.find(unit->scheduleId()); it != booked.end())
                ++it->second;
        }
    }
    const auto count = [&](std::string_view scheduleId) -> std::int64_t* {
        auto it = booked.find(scheduleId);
        return it == booked.end() ? nullptr : &it->second;
    };
    const std::int64_t* onTarget = count(target.id());
    // Example: quota 10, 7 booked on the target and 5 carried give remaining 3 and overflow 2, so
    // `moves` must name exactly 2 units. An overflow with no moves asks for a resolution; any
    // other count, including moves when nothing overflows, is a mismatch.
    const std::int64_t remaining = target.quota() - (onTarget ? *onTarget : 0);
    const std::int64_t overflow =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(carried.size()) - remaining);
    if (static_cast<std::int64_t>(moves.size()) != overflow)
        fail(overflow > 0 && moves.empty() ? codes::CARRY_RESOLUTION_REQUIRED
                                           : codes::MOVE_SELECTION_MISMATCH);

    // One instant serves the whole step, so every carried and moved unit gets the same time stamp.
    const Instant at = now_();
    const auto shift = [&](std::string_view from, std::string_view to) {
        if (auto* n = count(from))
            --*n;
        if (auto* n = count(to))
            ++*n;
    };
    const auto carry = [&](UnitPtr& unit) {
        shift(unit->scheduleId(), target.id());
        unit = std::make_shared<const OrderUnit>(transfer(*unit, target.id(), TransferKind::carry, at));
    };

    // The carried units are elements of this ledger (callers take them from its unit list, in
    // its order), so they are matched by identity while walking the list; a set serves when the
    // order differs.
    std::size_t inOrder = 0;
    // inOrder reaches carried.size() only when the carried units appear in ledger order. With
    // ledger A B C D, carried B D passes; carried D B stops at 1, so the set is used instead.
    for (const UnitPtr& unit : ledger.units())
        if (inOrder < carried.size() && unit == carried[inOrder])
            ++inOrder;
    std::unordered_set<const OrderUnit*> carriedSet;
    if (inOrder != carried.size())
        for (const UnitPtr& unit : carried)
            carriedSet.insert(unit.get());
    std::vector<UnitPtr> units = ledger.units();
    std::size_t nextCarried = 0;
    // In the fast path each unit is compared only with the next expected carried unit, so a single
    // walk finds them all.
    for (UnitPtr& unit : units) {
        bool isCarried;
        if (carriedSet.empty()) {
            isCarried = nextCarried < carried.size() && unit == carried[nextCarried];
            nextCarried += isCarried ? 1 : 0;
        } else {
            isCarried = carriedSet.count(unit.get()) > 0;
        }
        if (isCarried)
            carry(unit);
    }

    std::size_t movedOn = 0;
    if (!moves.empty()) {
        // Moves are looked up by unit id in the list after the carry, so a unit just carried to
        // the target may be moved on, and so may one booked there before.
        for (UnitPtr& unit : units) {
            auto move = moves.find(unit->id());
            if (move == moves.end())
                continue;
            ++movedOn;
            // A unit named in moves must now sit on the target; a move from any other delivery is
            // refused.
            if (!unit->canMove() || unit->scheduleId() != target.id())
                fail(codes::ORDER_NOT_MOVABLE);
            const Schedule& destination = *ledger.schedule(move->second);
            orderable(destination, today);
            if (!(destination.date() > target.date()))
                fail(codes::MOVE_TARGET_NOT_LATER);
            shift(target.id(), destination.id());
            unit = std::make_shared<const OrderUnit>(
                transfer(*unit, destination.id(), TransferKind::reschedule, at));
        }
    }
    // Map keys are distinct, so fewer matches means some named id is not a unit of this ledger.
    if (movedOn != moves.size())
        fail(codes::ORDER_NOT_FOUND);

    bool overbooked = false;
    // Every schedule is checked, not only the target, because moves can push a later delivery past
    // its quota too.
    for (const SchedulePtr& s : ledger.schedules())
        overbooked = overbooked || *count(s->id()) > s->quota();
    LedgerPtr result = next(ledger, {.units = std::move(units)});
    if (overbooked)
        fail(codes::TARGET_QUOTA_INSUFFICIENT);
    return result;
}

LedgerPtr OrderRules::createPeriod(const LedgerPtr& ledger, CreatePeriod args) const
{
    guard(*ledger, args.expectedRevision);
    if (args.schedules.empty())
        fail(codes::SCHEDULES_REQUIRED);

    const std::vector<Schedule> sorted = sortedByDate(std::move(args.schedules));
    // The earliest schedule's period stands for the batch; the loop below refuses any schedule of
    // another period.
    const std::string period = sorted.front().period();

    // A new schedule with delivery sources would name schedules the ledger may not have; new
    // schedules start unlinked.
    std::set<std::string_view> newIds;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Schedule& s = sorted[i];
        if (s.period() != period || s.closed() || !s.deliverySourceIds().empty())
            fail(codes::INVALID_NEW_PERIOD);
        // After sorting, schedules that share a date are neighbours, so comparing each one with
        // the one before finds every repeated date.
        if (i > 0 && sorted[i - 1].date() == s.date())
            fail(codes::INVALID_NEW_PERIOD);
        if (!newIds.insert(s.id()).second)
            fail(codes::INVALID_NEW_PERIOD);
    }
    // The period must be new to the ledger, and no new id may reuse an existing schedule's id.
    for (const SchedulePtr& existing : ledger->schedules())
        if (existing->period() == period || newIds.count(existing->id()))
            fail(codes::INVALID_NEW_PERIOD);

    if (!(period > ledger->currentPeriod()))
        fail(codes::PERIOD_NOT_LATER);

    const Schedule* eligible = nullptr;
    for (const Schedule& s : sorted) {
        // This picks the first schedule by date that is not before today. For example, with today
        // the 10th and schedules on the 5th, 12th and 20th, it picks the 12th.
        if (!(s.date() < args.today)) {
            eligible = &s;
            break;
        }
    }
    if (!eligible)
        fail(codes::NO_ELIGIBLE_SCHEDULE);

    std::vector<UnitPtr> carried;
    if (args.carryPrevious) {
        std::unordered_set<std::string_view> oldPeriodIds;
        for (const SchedulePtr& s : ledger->schedules())
            if (s->period() == ledger->currentPeriod())
                oldPeriodIds.insert(s->id());
        // These are the movable units of every schedule of the old current period, in ledger
        // order, which lets commitCarry match them in one walk.
        for (const UnitPtr& unit : ledger->units())
            if (unit->canMove() && oldPeriodIds.count(unit->scheduleId()))
                carried.push_back(unit);
    }
    // The eligible schedule is new and has no bookings, so its whole quota is free; an overflow
    // with no moves is refused here, ahead of the carry step.
    if (eligible->quota() < static_cast<std::int64_t>(carried.size()) && args.moves.empty())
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
    // No counts are passed, so commitCarry makes its own pass, legacy test included. `eligible`
    // points into `sorted` and matches its copy in the intermediate ledger by id.
    return commitCarry(*intermediate, carried, args.today, args.moves, *eligible);
}

LedgerPtr OrderRules::addSchedules(const LedgerPtr& ledger, AddSchedules args) const
{
    guard(*ledger, args.expectedRevision);
    if (args.schedules.empty())
        fail(codes::INVALID_SCHEDULE);
    // The sets start with the ledger's ids and dates, so no new schedule may share a date with any
    // existing schedule, of any period.
    std::set<std::string_view> ids;
    std::set<Day> dates;
    for (const SchedulePtr& existing : ledger->schedules()) {
        ids.insert(existing->id());
        dates.insert(existing->date());
    }
    for (const Schedule& s : args.schedules) {
        // New schedules start unlinked (see createPeriod).
        if (s.period() != ledger->currentPeriod() || s.closed() || !s.deliverySourceIds().empty())
            fail(codes::INVALID_SCHEDULE);
        // Existing ids and dates, then those of the new schedules before this one.
        if (!ids.insert(s.id()).second || !dates.insert(s.date()).second)
            fail(codes::INVALID_SCHEDULE);
    }
    // This runs only after every schedule passed the shape checks, so INVALID_SCHEDULE comes
    // before SCHEDULE_NOT_ORDERABLE. Since new schedules are open, this refuses dates before
    // today.
    for (const Schedule& s : args.schedules)
        orderable(s, args.today);

    std::vector<SchedulePtr> allSchedules = ledger->schedules();
    for (Schedule& s : args.schedules)
        allSchedules.push_back(std::make_shared<const Schedule>(std::move(s)));
    return next(*ledger, {.schedules = std::move(allSchedules)});
}

LedgerPtr OrderRules::changeDefaultQuota(const LedgerPtr& ledger, const ChangeDefaultQuota& args) const
{
    guard(*ledger, args.expectedRevision);
    if (args.quota < 1)
        fail(codes::INVALID_QUOTA);
    return next(*ledger, {.defaultQuota = args.quota});
}

LedgerPtr OrderRules::changeQuotaAndMove(const LedgerPtr& ledger, const ChangeQuotaAndMove& args) const
{
    guard(*ledger, args.expectedRevision);
    const SchedulePtr& schedule = ledger->schedule(args.scheduleId);
    if (args.quota < 1)
        fail(codes::INVALID_QUOTA);
    // Example: 12 booked and a new quota of 10 give excess 2, so exactly two distinct unit ids
    // must be given. Raising the quota to 15 gives excess 0 and needs an empty list.
    const std::int64_t excess = std::max<std::int64_t>(0, ledger->booked(args.scheduleId) - args.quota);
    const std::set<std::string_view> distinct(args.unitIds.begin(), args.unitIds.end());
    if (static_cast<std::int64_t>(args.unitIds.size()) != excess || distinct.size() != args.unitIds.size())
        fail(codes::MOVE_SELECTION_MISMATCH);

    std::vector<UnitPtr> units = ledger->units();
    std::vector<std::size_t> positions;
    if (excess > 0) {
        // A target is needed only when something must move, and it may not be the schedule itself.
        if (!args.targetScheduleId || *args.targetScheduleId == args.scheduleId)
            fail(codes::INVALID_MOVE_TARGET);
        const Schedule& target = *ledger->schedule(*args.targetScheduleId);
        orderable(target, args.today);
        if (!(target.date() > schedule->date()))
            fail(codes::MOVE_TARGET_NOT_LATER);
        for (const std::string& id : args.unitIds) {
            const auto position = ledger->unitIndex(id);
            if (!position)
                fail(codes::ORDER_NOT_FOUND);
            const OrderUnit& unit = *units[*position];
            if (unit.scheduleId() != args.scheduleId || !unit.canMove())
                fail(codes::ORDER_NOT_MOVABLE);
            positions.push_back(*position);
        }
        if (ledger->remaining(*args.targetScheduleId) < excess)
            fail(codes::TARGET_QUOTA_INSUFFICIENT);
    }

    std::vector<SchedulePtr> schedules = ledger->schedules();
    for (SchedulePtr& s : schedules)
        if (s->id() == args.scheduleId)
            s = std::make_shared<const Schedule>(schedule->withQuota(args.quota));
    for (std::size_t position : positions)
        units[position] = std::make_shared<const OrderUnit>(
            transfer(*units[position], *args.targetScheduleId, TransferKind::quotaMove, now_()));
    return next(*ledger, {.schedules = std::move(schedules), .units = std::move(units)});
}

} // namespace korvila
