#include "domain/CylinderInventory.h"

#include "domain/IdIndex.h"
#include "domain/Ledger.h"
#include "domain/RuleViolation.h"
#include "domain/Text.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace korvila {

namespace detail {

// One change of one unit's claim at journal position `pos`. `state` is -1 (removed), 0 (empty
// held) or 1 (full kept). (seqPos, seqIdx) is where the claim entered the map, which decides
// claim-map order. `previous` links to the unit's change before this one.
struct ClaimEvent
{
    std::size_t pos;
    std::size_t seqPos;
    std::uint32_t seqIdx;
    signed char state;
    std::size_t previous;
};

constexpr std::size_t none = static_cast<std::size_t>(-1);

// The shared growth of a journal. Every inventory sharing a store sees the first `length`
// entries and the index entries below that position; the store only ever grows at its end, so
// an inventory whose length is the store's size may append in place.
struct JournalStore
{
    std::mutex mutex;
    std::vector<MovementPtr> entries;
    // Keys are views into the entries' own strings, which the store keeps alive.
    IdIndex ids;
    IdIndex receipts;
    IdIndex claimHeads; // unit id -> its latest event in `events`
    std::vector<ClaimEvent> events;

    // The claim event in force after the first `length` entries, or null.
    const ClaimEvent* claimAt(std::string_view unitId, std::size_t length) const
    {
        const std::size_t* head = claimHeads.find(unitId);
        if (!head)
            return nullptr;
        std::size_t i = *head;
        while (i != none && events[i].pos >= length)
            i = events[i].previous;
        if (i == none || events[i].state < 0)
            return nullptr;
        return &events[i];
    }

    void record(const MovementPtr& m)
    {
        const std::size_t pos = entries.size();
        entries.push_back(m);
        ids.emplace(m->id(), pos);
        if (m->kind() == CylinderMovement::receipt && m->scheduleId())
            receipts.emplace(*m->scheduleId(), pos);
        std::uint32_t idx = 0;
        for (const auto& [unitId, value] : m->claims()) {
            const ClaimEvent* before = claimAt(unitId, pos);
            ClaimEvent e{pos, 0, 0, -1, none};
            if (value) {
                e.state = *value ? 1 : 0;
                e.seqPos = before ? before->seqPos : pos;
                e.seqIdx = before ? before->seqIdx : idx;
            }
            auto [head, inserted] = claimHeads.emplace(unitId, events.size());
            if (!inserted) {
                e.previous = *head;
                *head = events.size();
            }
            events.push_back(e);
            ++idx;
        }
    }

    // A new store holding the first `length` entries of this one.
    std::shared_ptr<JournalStore> prefix(std::size_t length) const
    {
        auto copy = std::make_shared<JournalStore>();
        copy->entries.reserve(length + 16);
        copy->ids.reserve(length + 16);
        for (std::size_t i = 0; i < length; ++i)
            copy->record(entries[i]);
        return copy;
    }
};

} // namespace detail

namespace {

using detail::JournalStore;

constexpr std::int64_t countLimit = 1'000'000'000;

[[noreturn]] void fail(std::string_view code)
{
    throw RuleViolation(code);
}

// Adds a movement's count to a balance count; a sum outside the allowed range fails the same
// way as the range check after it (and never overflows).
bool addCount(std::int64_t& count, std::int64_t delta)
{
    if (delta > 2 * countLimit || delta < -2 * countLimit)
        return false;
    count += delta;
    return count >= 0 && count <= countLimit;
}

} // namespace

CylinderMovement::CylinderMovement(Fields f) : f_(std::move(f))
{
    // A map: a repeated key keeps its first place and takes the last value.
    auto& c = f_.claims;
    if (c.size() > 1) {
        bool repeated = false;
        if (c.size() <= 16) {
            for (std::size_t i = 0; i < c.size() && !repeated; ++i)
                for (std::size_t j = i + 1; j < c.size(); ++j)
                    if (c[i].first == c[j].first) {
                        repeated = true;
                        break;
                    }
        } else {
            detail::IdIndex seen(c.size());
            for (const auto& e : c)
                if (!seen.emplace(e.first, 0).second) {
                    repeated = true;
                    break;
                }
        }
        if (repeated) {
            ClaimChanges unique;
            std::unordered_map<std::string, std::size_t> at;
            for (auto& e : c) {
                auto [it, inserted] = at.emplace(e.first, unique.size());
                if (inserted)
                    unique.push_back(std::move(e));
                else
                    unique[it->second].second = e.second;
            }
            c = std::move(unique);
        }
    }
}

bool CylinderMovement::operator==(const CylinderMovement& o) const
{
    return f_.id == o.f_.id && f_.kind == o.f_.kind && f_.reason == o.f_.reason && f_.at == o.f_.at &&
           f_.ownFull == o.f_.ownFull && f_.ownEmpty == o.f_.ownEmpty &&
           f_.customerFull == o.f_.customerFull && f_.customerEmpty == o.f_.customerEmpty &&
           f_.assets == o.f_.assets && f_.scheduleId == o.f_.scheduleId && f_.claims == o.f_.claims;
}

std::optional<bool> CylinderBalance::claim(std::string_view unitId) const
{
    if (!store_ || claimCount_ == 0)
        return std::nullopt;
    std::lock_guard lock(store_->mutex);
    const auto* e = store_->claimAt(unitId, length_);
    if (!e)
        return std::nullopt;
    return e->state == 1;
}

std::vector<Claim> CylinderBalance::claims() const
{
    std::vector<Claim> out;
    if (!store_ || claimCount_ == 0)
        return out;
    struct Held
    {
        std::size_t seqPos, seqIdx;
        std::string_view unitId;
        bool full;
    };
    std::vector<Held> held;
    held.reserve(claimCount_);
    {
        std::lock_guard lock(store_->mutex);
        store_->claimHeads.forEach([&](std::string_view unitId, std::size_t) {
            if (const auto* e = store_->claimAt(unitId, length_))
                held.push_back({e->seqPos, e->seqIdx, unitId, e->state == 1});
        });
        std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
            return a.seqPos != b.seqPos ? a.seqPos < b.seqPos : a.seqIdx < b.seqIdx;
        });
        out.reserve(held.size());
        for (const auto& h : held)
            out.push_back({std::string(h.unitId), h.full});
    }
    return out;
}

std::vector<Claim> CylinderBalance::emptyClaims(std::size_t limit) const
{
    std::vector<Claim> out;
    if (!store_ || limit == 0 || claimCount_ == fullClaimCount_)
        return out;
    // A held claim entered the map at the change (seqPos, seqIdx) of the journal, so walking the
    // journal's changes in order meets the claims in claim-map order, each once: at the change
    // where its current event says it entered.
    std::lock_guard lock(store_->mutex);
    for (std::size_t pos = 0; pos < length_ && out.size() < limit; ++pos) {
        std::uint32_t idx = 0;
        for (const auto& [unitId, value] : store_->entries[pos]->claims()) {
            if (value) {
                const auto* e = store_->claimAt(unitId, length_);
                if (e && e->seqPos == pos && e->seqIdx == idx && e->state == 0) {
                    out.push_back({unitId, false});
                    if (out.size() == limit)
                        break;
                }
            }
            ++idx;
        }
    }
    return out;
}

bool CylinderBalance::operator==(const CylinderBalance& o) const
{
    return ownFull_ == o.ownFull_ && ownEmpty_ == o.ownEmpty_ && customerFull_ == o.customerFull_ &&
           customerEmpty_ == o.customerEmpty_ && assets_ == o.assets_ && claimCount_ == o.claimCount_ &&
           fullClaimCount_ == o.fullClaimCount_ && claims() == o.claims();
}

namespace {

// Applies one entry to a balance (replay steps 1-4) and records it in the store. The store is
// changed only when every check passes. The caller holds the store's lock (or owns it alone)
// and has made sure that `balance` describes all of the store's entries.
void applyEntry(JournalStore& store, CylinderBalance& balance, const MovementPtr& m,
                std::string_view clockCode, std::int64_t& ownFull, std::int64_t& ownEmpty,
                std::int64_t& customerFull, std::int64_t& customerEmpty, std::int64_t& assets,
                std::size_t& claimCount, std::size_t& fullClaimCount)
{
    const std::size_t n = store.entries.size();
    if (n > 0 && m->at() < store.entries.back()->at())
        fail(clockCode);
    if (m->id().empty() || store.ids.contains(m->id()) || isBlank(m->reason()))
        fail(codes::INVALID_CYLINDER_HISTORY);
    if (m->kind() == CylinderMovement::receipt &&
        (!m->scheduleId() || store.receipts.contains(*m->scheduleId())))
        fail(codes::INVALID_CYLINDER_HISTORY);

    std::int64_t of = ownFull, oe = ownEmpty, cf = customerFull, ce = customerEmpty, as = assets;
    std::int64_t claimsNow = static_cast<std::int64_t>(claimCount);
    std::int64_t fullNow = static_cast<std::int64_t>(fullClaimCount);
    for (const auto& [unitId, value] : m->claims()) {
        const auto* e = store.claimAt(unitId, n);
        if (e) {
            --claimsNow;
            fullNow -= e->state == 1;
        }
        if (value) {
            ++claimsNow;
            fullNow += *value;
        }
    }
    const bool ok = addCount(of, m->ownFull()) && addCount(oe, m->ownEmpty()) &&
                    addCount(cf, m->customerFull()) && addCount(ce, m->customerEmpty()) &&
                    addCount(as, m->assets()) && of + oe == as && cf + ce == claimsNow && fullNow == cf;
    if (!ok)
        fail(codes::CYLINDER_STOCK_INSUFFICIENT);

    store.record(m);
    ownFull = of;
    ownEmpty = oe;
    customerFull = cf;
    customerEmpty = ce;
    assets = as;
    claimCount = static_cast<std::size_t>(claimsNow);
    fullClaimCount = static_cast<std::size_t>(fullNow);
    (void)balance;
}

} // namespace

CylinderInventory::CylinderInventory(const std::vector<MovementPtr>& movements)
{
    if (movements.empty() || !movements.front() || movements.front()->kind() != CylinderMovement::opening)
        fail(codes::INVALID_CYLINDER_HISTORY);
    auto store = std::make_shared<JournalStore>();
    store->entries.reserve(movements.size() + 16);
    store->ids.reserve(movements.size() + 16);
    CylinderBalance& b = balance_;
    for (const auto& m : movements) {
        if (!m)
            fail(codes::INVALID_CYLINDER_HISTORY);
        applyEntry(*store, b, m, codes::INVALID_CYLINDER_HISTORY, b.ownFull_, b.ownEmpty_, b.customerFull_,
                   b.customerEmpty_, b.assets_, b.claimCount_, b.fullClaimCount_);
    }
    b.store_ = std::move(store);
    b.length_ = movements.size();
}

namespace {
std::vector<MovementPtr> share(const std::vector<CylinderMovement>& movements)
{
    std::vector<MovementPtr> out;
    out.reserve(movements.size());
    for (const auto& m : movements)
        out.push_back(std::make_shared<const CylinderMovement>(m));
    return out;
}
} // namespace

CylinderInventory::CylinderInventory(const std::vector<CylinderMovement>& movements)
    : CylinderInventory(share(movements))
{
}

CylinderInventory CylinderInventory::append(CylinderMovement movement) const
{
    return append(std::make_shared<const CylinderMovement>(std::move(movement)));
}

CylinderInventory CylinderInventory::append(MovementPtr movement) const
{
    CylinderInventory next = *this;
    CylinderBalance& b = next.balance_;
    std::unique_lock lock(b.store_->mutex);
    if (b.store_->entries.size() != b.length_) {
        // Another inventory already grew this store past us: continue on a copy of our prefix.
        auto own = b.store_->prefix(b.length_);
        lock.unlock();
        b.store_ = std::move(own);
    }
    applyEntry(*b.store_, b, movement, codes::EVENT_CLOCK_BEFORE_HISTORY, b.ownFull_, b.ownEmpty_,
               b.customerFull_, b.customerEmpty_, b.assets_, b.claimCount_, b.fullClaimCount_);
    b.length_ += 1;
    return next;
}

MovementPtr CylinderInventory::movement(std::size_t index) const
{
    if (index >= balance_.length_)
        return nullptr;
    std::lock_guard lock(balance_.store_->mutex);
    return balance_.store_->entries[index];
}

MovementPtr CylinderInventory::last() const
{
    return movement(balance_.length_ - 1);
}

std::vector<MovementPtr> CylinderInventory::movements() const
{
    std::lock_guard lock(balance_.store_->mutex);
    const auto& e = balance_.store_->entries;
    return std::vector<MovementPtr>(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(balance_.length_));
}

bool CylinderInventory::hasReceipt(std::string_view scheduleId) const
{
    std::lock_guard lock(balance_.store_->mutex);
    const std::size_t* pos = balance_.store_->receipts.find(scheduleId);
    return pos && *pos < balance_.length_;
}

bool CylinderInventory::operator==(const CylinderInventory& o) const
{
    if (size() != o.size())
        return false;
    if (balance_.store_ == o.balance_.store_)
        return true;
    const auto a = movements();
    const auto b = o.movements();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(*a[i] == *b[i]))
            return false;
    return true;
}

CylinderInventory returnCylinder(const CylinderInventory& inventory, std::string_view unitId, Instant at,
                                 std::string id)
{
    const CylinderBalance& b = inventory.balance();
    const auto claim = b.claim(unitId);
    if (!claim)
        fail(codes::CYLINDER_DEPOSIT_NOT_HELD);
    CylinderMovement::Fields f{.id = std::move(id),
                               .kind = std::string(CylinderMovement::returned),
                               .reason = std::string(CylinderMovement::returnReason),
                               .at = at};
    f.claims.emplace_back(std::string(unitId), std::nullopt);
    if (!*claim) {
        f.customerEmpty = -1;
    } else if (b.ownEmpty() == 0 && b.customerEmpty() == 0) {
        fail(codes::CYLINDER_RETURN_EMPTY_INSUFFICIENT);
    } else if (b.ownEmpty() > 0) {
        f.ownFull = 1;
        f.ownEmpty = -1;
        f.customerFull = -1;
    } else {
        // The customer takes another deposit's empty; the kept full cylinder passes to that unit.
        std::optional<std::string> other;
        for (auto& c : b.emptyClaims(2))
            if (c.unitId != unitId) {
                other = std::move(c.unitId);
                break;
            }
        if (!other)
            fail(codes::CYLINDER_RETURN_EMPTY_INSUFFICIENT);
        f.customerEmpty = -1;
        f.claims.emplace_back(std::move(*other), true);
    }
    return inventory.append(CylinderMovement(std::move(f)));
}

CylinderInventory syncCylinders(const Ledger& before, const std::vector<UnitPtr>& newUnits, Instant at,
                                const std::function<std::string()>& newId)
{
    if (!before.inventory())
        throw std::logic_error("syncCylinders needs a ledger with a stock journal");
    CylinderInventory inventory = *before.inventory();
    const auto& oldUnits = before.units();
    // Units appended after the old list are looked up together, in one pass over the old list
    // (an appended unit is usually new; one that repeats an old id still sees that unit).
    std::vector<std::optional<std::size_t>> appendedAt;
    if (newUnits.size() > oldUnits.size()) {
        std::vector<std::string_view> ids;
        ids.reserve(newUnits.size() - oldUnits.size());
        for (std::size_t i = oldUnits.size(); i < newUnits.size(); ++i)
            ids.push_back(newUnits[i]->id());
        appendedAt = before.unitIndexes(ids);
    }
    for (std::size_t i = 0; i < newUnits.size(); ++i) {
        const UnitPtr& unit = newUnits[i];
        // The very same element as before cannot change the stock.
        if (i < oldUnits.size() && oldUnits[i] == unit)
            continue;
        const OrderUnit* old = nullptr;
        if (i >= oldUnits.size()) {
            if (const auto& pos = appendedAt[i - oldUnits.size()])
                old = oldUnits[*pos].get();
        } else {
            old = oldUnits[i]->id() == unit->id() ? oldUnits[i].get() : before.findUnit(unit->id());
        }
        const auto claim = inventory.balance().claim(unit->id());
        if (unit->cancelled()) {
            if ((!old || !old->cancelled()) && claim)
                inventory = returnCylinder(inventory, unit->id(), at, newId());
            continue;
        }
        if (unit->carriedOut())
            continue;
        // A restored cancellation is booked again: its deposit is taken in as for a new order.
        if (old && old->cancelled())
            old = nullptr;
        if (unit->pickedUp() && (!old || !old->pickedUp())) {
            CylinderMovement::Fields f{.id = newId(),
                                       .kind = std::string(CylinderMovement::pickup),
                                       .reason = std::string(CylinderMovement::pickupReason),
                                       .at = at};
            if (!claim) {
                f.ownFull = -1;
                f.ownEmpty = 1;
            } else if (!*claim) {
                f.ownFull = -1;
                f.ownEmpty = 1;
                f.customerEmpty = -1;
                f.claims.emplace_back(unit->id(), std::nullopt);
            } else {
                f.customerFull = -1;
                f.claims.emplace_back(unit->id(), std::nullopt);
            }
            inventory = inventory.append(CylinderMovement(std::move(f)));
            continue;
        }
        if (!unit->pickedUp() && unit->deposited() && (!old || !old->deposited())) {
            if (claim)
                fail(codes::CYLINDER_DEPOSIT_ALREADY_HELD);
            CylinderMovement::Fields f{.id = newId(),
                                       .kind = std::string(CylinderMovement::deposit),
                                       .reason = std::string(CylinderMovement::depositReason),
                                       .at = at,
                                       .customerEmpty = 1};
            f.claims.emplace_back(unit->id(), false);
            inventory = inventory.append(CylinderMovement(std::move(f)));
            continue;
        }
        if (!unit->pickedUp() && !unit->deposited() && old && old->deposited() && claim)
            inventory = returnCylinder(inventory, unit->id(), at, newId());
    }
    return inventory;
}

} // namespace korvila
