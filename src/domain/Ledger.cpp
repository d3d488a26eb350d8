/*
 * Implements the immutable ledger and its elements. Each list of customers, schedules or units
 * lives in a shared IdList. An IdList looks ids up by scanning until repeated use makes a lazily
 * built hash index worth having. A ledger made by next shares every list it does not replace,
 * along with that list's indexes. Construction checks the default quota and that ids are unique. A
 * replacement list is checked against the list it replaces, so an unchanged prefix is not checked
 * again.
 */
#include "domain/Ledger.h"

#include "domain/IdIndex.h"
#include "domain/RuleViolation.h"

#include <atomic>
#include <mutex>

namespace korvila {

namespace detail {

// An immutable list of shared elements with lookups by id. Below `indexFrom` elements a lookup
// scans; above it the second lookup builds a hash index (first position of each id), so a
// ledger that is looked up once pays no index and one looked up often pays it once.
template <class T> class IdList
{
public:
    using Ptr = std::shared_ptr<const T>;
    // Means "not found" in positionsOf results; it is the largest size_t, so no real position can
    // equal it.
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    explicit IdList(std::vector<Ptr> items) : items_(std::move(items)) {}

    const std::vector<Ptr>& items() const { return items_; }

    // A large list counts its calls. The first call sees a previous count of 0 and scans; the
    // second and later calls build the index once and then hash. Lists of indexFrom or fewer
    // always scan.
    std::optional<std::size_t> indexOf(std::string_view id) const
    {
        if (items_.size() > indexFrom && lookups_.fetch_add(1, std::memory_order_relaxed) >= 1) {
            // call_once lets one caller build the index while concurrent callers wait for it.
            // IdIndex keeps the first value of a repeated key, so the index holds first positions,
            // as the scan finds.
            std::call_once(indexOnce_, [this] {
                index_.reserve(items_.size());
                // The keys are views of the elements' id strings, which live as long as items_,
                // and items_ never changes.
                for (std::size_t i = 0; i < items_.size(); ++i)
                    index_.emplace(items_[i]->id(), i);
                // Stored with release so that positionsOf, which reads index_ without call_once,
                // sees the index only once it is complete.
                indexed_.store(true, std::memory_order_release);
            });
            const std::size_t* i = index_.find(id);
            if (!i)
                return std::nullopt;
            return *i;
        }
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i]->id() == id)
                return i;
        return std::nullopt;
    }

    // The first position of each of `ids` (among the first `limit` elements), for a few ids at
    // once: through the index when it is built, otherwise in one scan of the list against a
    // small index of the ids, so that asking does not build the index of a list that is
    // looked up only this once.
    std::vector<std::size_t> positionsOf(const std::vector<std::string_view>& ids, std::size_t limit) const
    {
        // A result stays none when its id is absent from the first limit elements.
        std::vector<std::size_t> out(ids.size(), none);
        limit = std::min(limit, items_.size());
        if (ids.empty() || limit == 0)
            return out;
        if (indexed_.load(std::memory_order_acquire)) {
            // The index holds first positions over the whole list, so a first position at or past
            // limit counts as none.
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (const std::size_t* p = index_.find(ids[i]); p && *p < limit)
                    out[i] = *p;
            return out;
        }
        // Id -> first place in `ids`; a repeated id takes the position of its first place.
        IdIndex wanted(ids.size());
        // first[i] is the first place of ids[i] within ids: for ids {a, b, a}, first is {0, 1, 0}
        // and wanted holds two keys.
        std::vector<std::size_t> first(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            first[i] = *wanted.emplace(ids[i], i).first;
        // A cheap filter on length and last byte before hashing: most ids of the list are not
        // wanted.
        std::uint64_t filter[4] = {0, 0, 0, 0};
        // Filter bit: a 36-byte id whose last byte is 97 gives (1116 + 97) & 255 = 189, which is
        // bit 61 of filter[2]. A clear bit rules an id out; a set bit may be a false match, and
        // wanted.find settles it.
        const auto bit = [](std::string_view id) {
            const unsigned char last = id.empty() ? 0 : static_cast<unsigned char>(id.back());
            return (id.size() * 31 + last) & 255;
        };
        for (std::string_view id : ids)
            filter[bit(id) >> 6] |= std::uint64_t(1) << (bit(id) & 63);
        // Counts the distinct wanted ids not yet found; the scan stops once all are found.
        std::size_t missing = wanted.size();
        for (std::size_t j = 0; j < limit && missing > 0; ++j) {
            const std::string& id = items_[j]->id();
            const std::size_t b = bit(id);
            if (!(filter[b >> 6] >> (b & 63) & 1))
                continue;
            const std::size_t* w = wanted.find(id);
            if (w && out[*w] == none) {
                out[*w] = j;
                --missing;
            }
        }
        // Copies each first place's result to its repeats: for {a, b, a}, out[2] takes out[0].
        for (std::size_t i = 0; i < ids.size(); ++i)
            out[i] = out[first[i]];
        return out;
    }

    const Ptr* find(std::string_view id) const
    {
        auto i = indexOf(id);
        return i ? &items_[*i] : nullptr;
    }

    // The number of units booked on a schedule; only meaningful for units.
    std::int64_t booked(std::string_view scheduleId) const
    {
        // Uses the same lazy scheme as indexOf with its own counter and flag. The build counts
        // every unit that is neither cancelled nor carried out under its schedule id; the keys are
        // views of the units' scheduleId strings.
        if (items_.size() > indexFrom && bookedLookups_.fetch_add(1, std::memory_order_relaxed) >= 1) {
            std::call_once(bookedOnce_, [this] {
                for (const auto& u : items_)
                    if (!u->cancelled() && !u->carriedOut())
                        ++*booked_.emplace(u->scheduleId(), 0).first;
            });
            const std::size_t* n = booked_.find(scheduleId);
            return n ? static_cast<std::int64_t>(*n) : 0;
        }
        std::int64_t n = 0;
        for (const auto& u : items_)
            if (u->scheduleId() == scheduleId && !u->cancelled() && !u->carriedOut())
                ++n;
        return n;
    }

private:
    static constexpr std::size_t indexFrom = 48;
    std::vector<Ptr> items_;
    // These are mutable because the counters and indexes are built inside const lookups on a list
    // that is otherwise immutable and shared.
    mutable std::atomic<unsigned> lookups_{0};
    mutable std::once_flag indexOnce_;
    mutable IdIndex index_;
    mutable std::atomic<bool> indexed_{false}; // index_ is complete and may be read
    mutable std::atomic<unsigned> bookedLookups_{0};
    mutable std::once_flag bookedOnce_;
    mutable IdIndex booked_;
};

} // namespace detail

namespace {

template <class T> using ListPtr = std::shared_ptr<const detail::IdList<T>>;

// Up to 8 elements are compared pairwise. Larger lists insert each id into an IdIndex and fail on
// the first insert that finds the id already present.
template <class T> bool distinctIds(const std::vector<std::shared_ptr<const T>>& items)
{
    if (items.size() < 2)
        return true;
    if (items.size() <= 8) {
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t j = i + 1; j < items.size(); ++j)
                if (items[i]->id() == items[j]->id())
                    return false;
        return true;
    }
    detail::IdIndex seen(items.size());
    for (const auto& e : items)
        if (!seen.emplace(e->id(), 0).second)
            return false;
    return true;
}

// Ids of a replacement list checked against the list it replaces: rules keep every element's id
// in place and append new ones, so the common prefix with the old (already distinct) ids needs
// no check and only the tail does.
template <class T>
bool distinctIdsAgainst(const std::vector<std::shared_ptr<const T>>& items, const detail::IdList<T>& old)
{
    const auto& before = old.items();
    std::size_t k = 0;
    const std::size_t n = std::min(items.size(), before.size());
    // k counts the leading elements that are the same object or have the same id. For an old list
    // of 100 and a new one that appends one unit, k is 100 and the tail is 1.
    while (k < n && (items[k] == before[k] || items[k]->id() == before[k]->id()))
        ++k;
    if (k == items.size())
        return true;
    // The tail must be distinct in itself and from the prefix, whose ids are those of the old
    // list's first k elements. A long tail (a rule that rewrote most of the list) is checked
    // whole.
    const std::size_t tail = items.size() - k;
    // When the tail outnumbers the prefix (for example k = 0), the whole list is checked instead.
    if (tail > k)
        return distinctIds(items);
    std::vector<std::string_view> ids;
    ids.reserve(tail);
    detail::IdIndex seen(tail);
    for (std::size_t i = k; i < items.size(); ++i) {
        if (!seen.emplace(items[i]->id(), 0).second)
            return false;
        ids.push_back(items[i]->id());
    }
    // A tail id found among the old list's first k elements repeats a prefix id. Old elements past
    // k are not in the new list, which is why the search is limited to k.
    for (std::size_t pos : old.positionsOf(ids, k))
        if (pos != detail::IdList<T>::none)
            return false;
    return true;
}

template <class T> ListPtr<T> makeList(std::vector<std::shared_ptr<const T>> items)
{
    return std::make_shared<const detail::IdList<T>>(std::move(items));
}

} // namespace

std::string_view transferKindName(TransferKind kind)
{
    switch (kind) {
    case TransferKind::carry:
        return "carry";
    case TransferKind::quotaMove:
        return "quotaMove";
    case TransferKind::reschedule:
        return "reschedule";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "reschedule";
}

std::optional<TransferKind> transferKindFromName(std::string_view name)
{
    if (name == "carry")
        return TransferKind::carry;
    if (name == "quotaMove")
        return TransferKind::quotaMove;
    if (name == "reschedule")
        return TransferKind::reschedule;
    return std::nullopt;
}

ScheduleTransfer::ScheduleTransfer(std::string from, std::string to, Instant at, TransferKind kind)
    : from_(std::move(from)), to_(std::move(to)), at_(at), kind_(kind)
{
}

Customer::Customer(std::string id, std::string name, std::optional<std::string> nik)
    : id_(std::move(id)), name_(std::move(name)), nik_(std::move(nik))
{
}

Schedule::Schedule(std::string id, Day date, std::int64_t quota, bool closed,
                   std::vector<std::string> sources)
    : id_(std::move(id)), date_(date), quota_(quota), closed_(closed), deliverySourceIds_(std::move(sources))
{
    // withQuota constructs through here, so a new quota gets the same check.
    if (id_.empty() || quota_ < 1)
        throw RuleViolation(codes::INVALID_SCHEDULE);
}

std::string Schedule::period() const
{
    return periodKey(date_);
}

Schedule Schedule::withQuota(std::int64_t quota) const
{
    return Schedule(id_, date_, quota, closed_, deliverySourceIds_);
}

bool OrderUnit::isCarry() const
{
    for (const auto& t : f_.transfers)
        if (t.kind() == TransferKind::carry)
            return true;
    return false;
}

bool OrderUnit::canMove() const
{
    return !f_.cancelled && !f_.carriedOut && !f_.pickedUp;
}

OrderUnit OrderUnit::change() const
{
    return change(Changes{});
}

OrderUnit OrderUnit::change(Changes c) const
{
    Fields f = f_;
    if (c.cancelled)
        f.cancelled = *c.cancelled;
    if (c.customerName)
        f.customerName = std::move(*c.customerName);
    if (c.deposited)
        f.deposited = *c.deposited;
    if (c.displayName)
        f.displayName = std::move(*c.displayName);
    if (c.replaceIdentity)
        f.nik = std::move(c.nik);
    if (c.paid)
        f.paid = *c.paid;
    if (c.pickedUp)
        f.pickedUp = *c.pickedUp;
    // pickedUpAt and pickupAllocationScheduleId are copied only when given, so Changes can set
    // them but never clear them; nik is cleared through replaceIdentity.
    if (c.pickedUpAt)
        f.pickedUpAt = c.pickedUpAt;
    if (c.pickupAllocationScheduleId)
        f.pickupAllocationScheduleId = std::move(c.pickupAllocationScheduleId);
    if (c.scheduleId)
        f.scheduleId = std::move(*c.scheduleId);
    if (c.transfers)
        f.transfers = std::move(*c.transfers);
    // Counts from this unit's revision, so every change, even an empty one, raises the revision by
    // exactly one.
    f.revision = f_.revision + 1;
    return OrderUnit(std::move(f));
}

OrderUnit transfer(const OrderUnit& unit, std::string toScheduleId, TransferKind kind, Instant at)
{
    // Both checks use <, so an instant equal to the order time or to the last transfer passes. A
    // unit with no orderedAt and no transfers accepts any instant.
    if (unit.orderedAt() && at < *unit.orderedAt())
        throw RuleViolation(codes::EVENT_CLOCK_BEFORE_HISTORY);
    if (!unit.transfers().empty() && at < unit.transfers().back().at())
        throw RuleViolation(codes::EVENT_CLOCK_BEFORE_HISTORY);
    std::vector<ScheduleTransfer> transfers = unit.transfers();
    // The transfer records the unit's current schedule as its origin before scheduleId is
    // replaced.
    transfers.emplace_back(unit.scheduleId(), toScheduleId, at, kind);
    return unit.change({.scheduleId = std::move(toScheduleId), .transfers = std::move(transfers)});
}

Ledger::Ledger(Init init)
    : revision_(init.revision), defaultQuota_(init.defaultQuota), inventory_(std::move(init.inventory)),
      currentPeriod_(std::move(init.currentPeriod))
{
    if (defaultQuota_ < 1)
        throw RuleViolation(codes::INVALID_QUOTA);
    // All three lists are checked before any list is built.
    if (!distinctIds(init.customers) || !distinctIds(init.schedules) || !distinctIds(init.units))
        throw RuleViolation(codes::DUPLICATE_ID);
    customers_ = makeList(std::move(init.customers));
    schedules_ = makeList(std::move(init.schedules));
    units_ = makeList(std::move(init.units));
}

// Skips the quota and id checks. Only Ledger's own members and its friend LedgerCodec can name the
// private Checked tag.
Ledger::Ledger(Init init, Checked)
    : revision_(init.revision), defaultQuota_(init.defaultQuota), inventory_(std::move(init.inventory)),
      currentPeriod_(std::move(init.currentPeriod)), customers_(makeList(std::move(init.customers))),
      schedules_(makeList(std::move(init.schedules))), units_(makeList(std::move(init.units)))
{
}

// The revision is always base + 1. A missing inventory keeps the base's, so next can replace an
// inventory but cannot clear it.
Ledger::Ledger(const Ledger& base, Next v)
    : revision_(base.revision_ + 1), defaultQuota_(v.defaultQuota.value_or(base.defaultQuota_)),
      inventory_(v.inventory ? std::move(v.inventory) : base.inventory_),
      currentPeriod_(v.currentPeriod ? std::move(*v.currentPeriod) : base.currentPeriod_)
{
    if (defaultQuota_ < 1)
        throw RuleViolation(codes::INVALID_QUOTA);
    // Only replaced lists are checked, each against the base list it replaces.
    if ((v.customers && !distinctIdsAgainst(*v.customers, *base.customers_)) ||
        (v.schedules && !distinctIdsAgainst(*v.schedules, *base.schedules_)) ||
        (v.units && !distinctIdsAgainst(*v.units, *base.units_)))
        throw RuleViolation(codes::DUPLICATE_ID);
    // A list that is not replaced is the base's IdList, shared by pointer, so its built indexes
    // and lookup counters carry over.
    customers_ = v.customers ? makeList(std::move(*v.customers)) : base.customers_;
    schedules_ = v.schedules ? makeList(std::move(*v.schedules)) : base.schedules_;
    units_ = v.units ? makeList(std::move(*v.units)) : base.units_;
}

Ledger::~Ledger() = default;

std::shared_ptr<const Ledger> Ledger::create(Init init)
{
    return std::make_shared<const Ledger>(std::move(init));
}

std::shared_ptr<const Ledger> Ledger::next() const
{
    return next(Next{});
}

std::shared_ptr<const Ledger> Ledger::next(Next values) const
{
    // Uses new rather than make_shared because this constructor is private and make_shared cannot
    // reach it.
    return std::shared_ptr<const Ledger>(new Ledger(*this, std::move(values)));
}

const std::vector<CustomerPtr>& Ledger::customers() const
{
    return customers_->items();
}

const std::vector<SchedulePtr>& Ledger::schedules() const
{
    return schedules_->items();
}

const std::vector<UnitPtr>& Ledger::units() const
{
    return units_->items();
}

const SchedulePtr& Ledger::schedule(std::string_view id) const
{
    if (auto p = schedules_->find(id))
        return *p;
    throw RuleViolation(codes::SCHEDULE_NOT_FOUND);
}

const UnitPtr& Ledger::unit(std::string_view id) const
{
    if (auto p = units_->find(id))
        return *p;
    throw RuleViolation(codes::ORDER_NOT_FOUND);
}

const Schedule* Ledger::findSchedule(std::string_view id) const
{
    auto p = schedules_->find(id);
    return p ? p->get() : nullptr;
}

const OrderUnit* Ledger::findUnit(std::string_view id) const
{
    auto p = units_->find(id);
    return p ? p->get() : nullptr;
}

const Customer* Ledger::findCustomer(std::string_view id) const
{
    auto p = customers_->find(id);
    return p ? p->get() : nullptr;
}

std::optional<std::size_t> Ledger::unitIndex(std::string_view id) const
{
    return units_->indexOf(id);
}

std::vector<std::optional<std::size_t>> Ledger::unitIndexes(const std::vector<std::string_view>& ids) const
{
    std::vector<std::optional<std::size_t>> out;
    out.reserve(ids.size());
    for (std::size_t pos : units_->positionsOf(ids, units_->items().size()))
        out.push_back(pos == detail::IdList<OrderUnit>::none ? std::nullopt : std::optional(pos));
    return out;
}

std::int64_t Ledger::booked(std::string_view scheduleId) const
{
    return units_->booked(scheduleId);
}

std::int64_t Ledger::remaining(std::string_view scheduleId) const
{
    // schedule throws for an unknown id before booked is called. More live units than the quota
    // gives a negative result.
    return schedule(scheduleId)->quota() - booked(scheduleId);
}

namespace {
template <class T>
bool sameElements(const std::vector<std::shared_ptr<const T>>& a,
                  const std::vector<std::shared_ptr<const T>>& b)
{
    if (a.size() != b.size())
        return false;
    // Pointers to the same element count as equal without a value compare, so lists shared between
    // ledgers compare by pointer alone.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(*a[i] == *b[i]))
            return false;
    return true;
}
} // namespace

bool Ledger::operator==(const Ledger& o) const
{
    if (this == &o)
        return true;
    return revision_ == o.revision_ && defaultQuota_ == o.defaultQuota_ &&
           currentPeriod_ == o.currentPeriod_ && inventory_ == o.inventory_ &&
           sameElements(customers(), o.customers()) && sameElements(schedules(), o.schedules()) &&
           sameElements(units(), o.units());
}

} // namespace korvila
