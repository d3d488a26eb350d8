// BookClosing: which months may close, the cut of one month into archive and live ledger, the
// compaction of the stock journal at the cut, and the merge of live and archives for reading.

#include "domain/BookClosing.h"

#include "domain/RuleViolation.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace korvila {

namespace {

using IdSet = std::unordered_set<std::string_view>;

// Any one of the three flags is enough. Whether the unit still holds a claim is checked
// separately, in openPeriods.
bool settled(const OrderUnit& unit)
{
    return unit.pickedUp() || unit.cancelled() || unit.carriedOut();
}

// The period of each schedule, by id.
std::unordered_map<std::string_view, std::string> schedulePeriods(const Ledger& ledger)
{
    // emplace keeps the first entry when two schedules share an id.
    std::unordered_map<std::string_view, std::string> periods;
    periods.reserve(ledger.schedules().size());
    for (const SchedulePtr& s : ledger.schedules())
        periods.emplace(s->id(), s->period());
    return periods;
}

// Periods (among `periods`) that hold a unit that is not settled or still holds a claim.
std::set<std::string, std::less<>>
openPeriods(const Ledger& ledger, const std::unordered_map<std::string_view, std::string>& periods)
{
    std::set<std::string, std::less<>> open;
    // A ledger without inventory has no claims, so there only settlement decides.
    const CylinderBalance* balance = ledger.inventory() ? &ledger.inventory()->balance() : nullptr;
    for (const UnitPtr& u : ledger.units()) {
        const bool held = balance && balance->claim(u->id());
        if (settled(*u) && !held)
            continue;
        // A unit whose schedule is not in the ledger keeps no period open.
        if (auto it = periods.find(u->scheduleId()); it != periods.end())
            open.insert(it->second);
    }
    return open;
}

bool closablePeriod(const Ledger& ledger, std::string_view period, Day today)
{
    // Plain string comparison orders fixed-width year-month keys by time. For a business day in
    // month M, the previous-period test admits only months before M-1, so M-1 itself is never
    // closable.
    return isPeriodKey(period) && period < BookClosing::previousPeriod(today) &&
           period < ledger.currentPeriod();
}

// Every schedule id a unit names.
template <class F> void forEachScheduleOf(const OrderUnit& u, F&& f)
{
    // The same id may be passed more than once. Every caller only erases from or inserts into a
    // set, so repeats do no harm.
    f(std::string_view(u.scheduleId()));
    f(std::string_view(u.originalScheduleId()));
    if (u.pickupAllocationScheduleId())
        f(std::string_view(*u.pickupAllocationScheduleId()));
    for (const ScheduleTransfer& t : u.transfers()) {
        f(std::string_view(t.from()));
        f(std::string_view(t.to()));
    }
}

// What the cut takes: the candidates shrink until nothing live names anything taken.
struct Plan
{
    // Candidate units, all of the month being cut. The plan starts with every candidate and only
    // shrinks.
    IdSet units;
    IdSet schedules;
    std::size_t monthUnits = 0;     // settled units of the month
    std::size_t monthSchedules = 0; // schedules of the month
};

// Runs passes until one drops nothing. A candidate unit leaves the plan when a carry link points
// outside it. Every unit outside the plan pins every schedule it names and both of its carry
// partners, and every schedule outside the plan pins its delivery sources. A dropped unit is live
// in the next pass and pins in turn. For example, if A is carried to B and B is not a candidate, A
// is dropped, and the next pass keeps A's schedules live. The sets only shrink, so the loop ends.
void settle(const Ledger& ledger, Plan& plan)
{
    // Starting true forces the first pass.
    bool changed = true;
    const auto drop = [&changed](IdSet& set, std::string_view id) {
        if (set.erase(id) > 0)
            changed = true;
    };
    while (changed) {
        changed = false;
        for (const UnitPtr& u : ledger.units()) {
            if (plan.units.contains(u->id())) {
                // Legacy carry links leave together or not at all.
                if ((u->originId() && !plan.units.contains(*u->originId())) ||
                    (u->carriedToId() && !plan.units.contains(*u->carriedToId())))
                    drop(plan.units, u->id());
                // A candidate pins nothing while it is still leaving.
                continue;
            }
            forEachScheduleOf(*u, [&](std::string_view id) { drop(plan.schedules, id); });
            if (u->originId())
                drop(plan.units, *u->originId());
            if (u->carriedToId())
                drop(plan.units, *u->carriedToId());
        }
        for (const SchedulePtr& s : ledger.schedules())
            if (!plan.schedules.contains(s->id()))
                for (const std::string& source : s->deliverySourceIds())
                    drop(plan.schedules, source);
    }
}

Plan candidates(const Ledger& ledger, std::string_view period, Day today, const Ledger* written)
{
    const auto periods = schedulePeriods(ledger);
    const auto open = openPeriods(ledger, periods);
    Plan plan;
    for (const SchedulePtr& s : ledger.schedules()) {
        // at() cannot miss: schedulePeriods was built from this same list of schedules.
        const std::string& p = periods.at(s->id());
        const bool ofMonth = p == period;
        plan.monthSchedules += ofMonth ? 1 : 0;
        // Earlier closed months give up the schedules that stayed live only by reference.
        const bool leftOver = p < period && !open.contains(p) && closablePeriod(ledger, p, today);
        if (!ofMonth && !leftOver)
            continue;
        // In the re-run, an element missing from the written archive or different from its copy
        // there stays live. The live ledger then loses only what the archive already holds.
        if (written) {
            const Schedule* copy = written->findSchedule(s->id());
            if (!copy || !(*copy == *s))
                continue;
        }
        plan.schedules.insert(s->id());
    }
    for (const UnitPtr& u : ledger.units()) {
        auto it = periods.find(u->scheduleId());
        // A unit belongs to the month through its current schedule only. Units with an unknown
        // schedule are never taken.
        if (it == periods.end() || it->second != period)
            continue;
        // Counted before the written filter, so units kept because they differ from the archive
        // show up in keptUnits.
        ++plan.monthUnits;
        if (written) {
            const OrderUnit* copy = written->findUnit(u->id());
            if (!copy || !(*copy == *u))
                continue;
        }
        plan.units.insert(u->id());
    }
    settle(ledger, plan);
    return plan;
}

// The archive: the units taken, the schedules taken and every schedule and customer they name.
LedgerPtr archiveOf(const Ledger& ledger, std::string_view period, const Plan& plan)
{
    // Starts from the taken schedules plus every schedule a taken unit names. The worklist then
    // adds delivery sources transitively; insert().second stops revisiting, so cyclic sources
    // still end.
    IdSet schedules = plan.schedules;
    IdSet customers;
    for (const UnitPtr& u : ledger.units())
        if (plan.units.contains(u->id())) {
            customers.insert(u->customerId());
            forEachScheduleOf(*u, [&](std::string_view id) { schedules.insert(id); });
        }
    // Delivery sources of every schedule carried, transitively.
    std::vector<std::string_view> pending(schedules.begin(), schedules.end());
    while (!pending.empty()) {
        const Schedule* s = ledger.findSchedule(pending.back());
        pending.pop_back();
        for (const std::string& source : s->deliverySourceIds())
            if (schedules.insert(source).second)
                pending.push_back(source);
    }

    // No inventory is set, so the archive has no stock journal. Its current period is the month
    // itself.
    Ledger::Init init{
        .currentPeriod = std::string(period), .defaultQuota = ledger.defaultQuota(), .revision = 1};
    // Filtering the ledger's own lists keeps the archive in ledger order.
    for (const CustomerPtr& c : ledger.customers())
        if (customers.contains(c->id()))
            init.customers.push_back(c);
    for (const SchedulePtr& s : ledger.schedules())
        if (schedules.contains(s->id()))
            init.schedules.push_back(s);
    for (const UnitPtr& u : ledger.units())
        if (plan.units.contains(u->id()))
            init.units.push_back(u);
    return Ledger::create(std::move(init));
}

// Entries up to the last one that names a unit or schedule taken, and at least every entry
// before the month after the cut (its first business day, UTC+08:00) began.
std::size_t journalCut(const CylinderInventory& journal, std::string_view period, const Plan& plan)
{
    using namespace std::chrono;
    // Builds the first day of the month from characters 0–3 and 5–6 of the period key.
    const Day first =
        *parseDate(std::string(period.substr(0, 4)) + "-" + std::string(period.substr(5, 2)) + "-01");
    const year_month_day ymd{first};
    // Midnight at the start of the next month's first day, in UTC+08:00, which is 16:00 UTC on the
    // month's last day. Adding one month to a December year_month moves to January of the next
    // year.
    const Instant cut = Instant{sys_days{(year_month{ymd.year(), ymd.month()} + months{1}) / 1}} - hours{8};

    std::size_t count = 0;
    const std::vector<MovementPtr> movements = journal.movements();
    // count becomes the index after the last qualifying entry. Entries before the cut always
    // qualify. A later entry that names a taken schedule or unit extends the fold over every entry
    // before it, including ones that name nothing taken.
    for (std::size_t i = 0; i < movements.size(); ++i) {
        const CylinderMovement& m = *movements[i];
        bool named = m.at() < cut || (m.scheduleId() && plan.schedules.contains(*m.scheduleId()));
        for (std::size_t c = 0; !named && c < m.claims().size(); ++c)
            named = plan.units.contains(m.claims()[c].first);
        if (named)
            count = i + 1;
    }
    return count;
}

ArchiveCut cut(const Ledger& ledger, std::int64_t expectedRevision, std::string_view period, Day today,
               const LedgerPtr& written)
{
    // The revision is checked first, so a stale caller gets REVISION_CONFLICT even when the month
    // is not closed.
    if (ledger.revision() != expectedRevision)
        throw RuleViolation(codes::REVISION_CONFLICT);
    if (!BookClosing::isClosed(ledger, period, today))
        throw RuleViolation(codes::PERIOD_NOT_CLOSED);

    const Plan plan = candidates(ledger, period, today, written.get());
    ArchiveCut out;
    // The re-run returns the written archive as it is and does not rebuild it.
    out.archive = written ? written : archiveOf(ledger, period, plan);

    Ledger::Next next;
    std::vector<UnitPtr> units;
    units.reserve(ledger.units().size() - plan.units.size());
    for (const UnitPtr& u : ledger.units())
        if (!plan.units.contains(u->id()))
            units.push_back(u);
    std::vector<SchedulePtr> schedules;
    for (const SchedulePtr& s : ledger.schedules()) {
        const bool taken = plan.schedules.contains(s->id());
        if (!taken)
            schedules.push_back(s);
        // Month schedules count as archived or kept. Leftover schedules of earlier months count
        // only when taken.
        if (s->period() == period)
            (taken ? out.archivedSchedules : out.keptSchedules) += 1;
        else if (taken)
            ++out.archivedSchedules;
    }
    out.archivedUnits = plan.units.size();
    // plan.units holds only month units, so this never goes below zero.
    out.keptUnits = plan.monthUnits - plan.units.size();
    if (ledger.inventory()) {
        // A journal of one entry has nothing to fold.
        const std::size_t count = journalCut(*ledger.inventory(), period, plan);
        // With count 1, one entry would be replaced by one opening, so there is nothing to fold.
        out.compactedEntries = count > 1 ? count : 0;
        if (out.compactedEntries > 0) {
            // Receipts for schedules that remain live survive the fold as count-less markers.
            IdSet liveIds;
            for (const SchedulePtr& s : schedules)
                liveIds.insert(s->id());
            CylinderInventory compact = BookClosing::compactJournal(
                *ledger.inventory(), out.compactedEntries,
                [&liveIds](std::string_view scheduleId) { return liveIds.contains(scheduleId); });
            // Folding an opening and its receipt markers again changes nothing.
            if (compact == *ledger.inventory())
                out.compactedEntries = 0;
            else
                next.inventory = std::move(compact);
        }
    }
    next.units = std::move(units);
    next.schedules = std::move(schedules);
    out.live = ledger.next(std::move(next));
    return out;
}

} // namespace

std::string BookClosing::previousPeriod(Day today)
{
    using namespace std::chrono;
    const year_month_day ymd{today};
    // Subtracting a month from January gives December of the year before.
    return periodKey(sys_days{(year_month{ymd.year(), ymd.month()} - months{1}) / 1});
}

bool BookClosing::isClosed(const Ledger& ledger, std::string_view period, Day today)
{
    // The cheap date test runs before the ledger scans.
    if (!closablePeriod(ledger, period, today))
        return false;
    const auto periods = schedulePeriods(ledger);
    return !openPeriods(ledger, periods).contains(period);
}

std::vector<std::string> BookClosing::closedPeriods(const Ledger& ledger, Day today)
{
    const auto periods = schedulePeriods(ledger);
    const auto open = openPeriods(ledger, periods);
    // The ordered set removes duplicate periods from the per-schedule map and yields them oldest
    // first.
    std::set<std::string> closed;
    for (const auto& [id, period] : periods)
        if (!open.contains(period) && closablePeriod(ledger, period, today))
            closed.insert(period);
    return {closed.begin(), closed.end()};
}

std::vector<std::string> BookClosing::archivablePeriods(const Ledger& ledger, Day today)
{
    std::vector<std::string> periods = closedPeriods(ledger, today);
    std::erase_if(periods, [&](const std::string& period) {
        // Runs the full plan, including settle(), for each closed month. A month whose remaining
        // elements are all pinned by something live is dropped.
        const Plan plan = candidates(ledger, period, today, nullptr);
        return plan.units.empty() && plan.schedules.empty();
    });
    return periods;
}

ArchiveCut BookClosing::splitForArchive(const Ledger& ledger, std::int64_t expectedRevision,
                                        std::string_view period, Day today)
{
    return cut(ledger, expectedRevision, period, today, nullptr);
}

ArchiveCut BookClosing::splitForArchive(const Ledger& ledger, std::int64_t expectedRevision,
                                        std::string_view period, Day today, const LedgerPtr& written)
{
    return cut(ledger, expectedRevision, period, today, written);
}

CylinderInventory BookClosing::compactJournal(const CylinderInventory& journal, std::size_t count,
                                              const std::function<bool(std::string_view)>& keepReceipt)
{
    if (count == 0)
        return journal;
    const std::vector<MovementPtr> all = journal.movements();
    // A count past the end folds the whole journal.
    count = std::min(count, all.size());
    // The balance reached by replaying only the first count entries becomes the opening's counts
    // and claims.
    const CylinderBalance at =
        CylinderInventory(
            std::vector<MovementPtr>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count)))
            .balance();

    // Receipts of deliveries that stay keep their place as markers without counts.
    std::vector<MovementPtr> markers;
    for (std::size_t i = 0; i < count; ++i) {
        const CylinderMovement& m = *all[i];
        if (m.kind() == CylinderMovement::receipt && m.scheduleId() && keepReceipt(*m.scheduleId()))
            markers.push_back(std::make_shared<const CylinderMovement>(
                CylinderMovement::Fields{.id = m.id(),
                                         .kind = m.kind(),
                                         .reason = m.reason(),
                                         .at = m.at(),
                                         .scheduleId = m.scheduleId()}));
    }

    CylinderMovement::ClaimChanges claims;
    for (const Claim& c : at.claims())
        claims.emplace_back(c.unitId, c.full);
    // With markers, the opening takes the time of the first marker, so it is not later than any of
    // them. Otherwise it takes the time of the last folded entry.
    const Instant openedAt = markers.empty() ? all[count - 1]->at() : markers.front()->at();
    std::vector<MovementPtr> out;
    out.reserve(1 + markers.size() + all.size() - count);
    out.push_back(std::make_shared<const CylinderMovement>(
        CylinderMovement::Fields{.id = all.front()->id(),
                                 .kind = std::string(CylinderMovement::opening),
                                 .reason = std::string(CylinderMovement::openingReason),
                                 .at = openedAt,
                                 .ownFull = at.ownFull(),
                                 .ownEmpty = at.ownEmpty(),
                                 .customerFull = at.customerFull(),
                                 .customerEmpty = at.customerEmpty(),
                                 .assets = at.assets(),
                                 .claims = std::move(claims)}));
    out.insert(out.end(), markers.begin(), markers.end());
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(count), all.end());
    return CylinderInventory(out);
}

LedgerPtr BookClosing::mergeForReading(const Ledger& live, const std::vector<LedgerPtr>& archives)
{
    Ledger::Init init{.currentPeriod = live.currentPeriod(),
                      .defaultQuota = live.defaultQuota(),
                      .inventory = live.inventory(),
                      .revision = live.revision()};
    // The id sets start with the live ids, so archive copies of live elements are skipped. Among
    // archives, the earlier one in the list wins.
    IdSet customers, schedules, units;
    for (const CustomerPtr& c : live.customers())
        customers.insert(c->id());
    for (const SchedulePtr& s : live.schedules())
        schedules.insert(s->id());
    for (const UnitPtr& u : live.units())
        units.insert(u->id());
    // Archived elements first (older), each once, then the live lists.
    for (const LedgerPtr& a : archives) {
        for (const CustomerPtr& c : a->customers())
            if (customers.insert(c->id()).second)
                init.customers.push_back(c);
        for (const SchedulePtr& s : a->schedules())
            if (schedules.insert(s->id()).second)
                init.schedules.push_back(s);
        for (const UnitPtr& u : a->units())
            if (units.insert(u->id()).second)
                init.units.push_back(u);
    }
    // Live customers go in front of the archived ones, while live schedules and units follow the
    // archived ones.
    init.customers.insert(init.customers.begin(), live.customers().begin(), live.customers().end());
    init.schedules.insert(init.schedules.end(), live.schedules().begin(), live.schedules().end());
    init.units.insert(init.units.end(), live.units().begin(), live.units().end());
    return Ledger::create(std::move(init));
}

} // namespace korvila
