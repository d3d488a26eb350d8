#pragma once
// The journal of the base's cylinder stock and the balance it replays to.
//
// Claims: for an order unit the base may hold the customer's empty cylinder (claim false) or a
// full cylinder kept for the customer (claim true). The balance is never stored in a document;
// it is the replay of the journal. An inventory keeps the balance of its own entries, so
// `append` applies one entry to it instead of replaying the journal: results and failures are
// those of a full replay.
//
// Inventories that grow from one another share one journal store (entries, id index, claim
// history): appending to the newest inventory of a store costs the size of the new entry only.
// Appending to an older one copies the store's prefix first. All access to a store is locked, so
// inventories and balances may be read from any thread.

#include "domain/Time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvila {

class Ledger;
class OrderUnit;

// One journal entry. Claim changes keep their given order; a value sets the claim, none removes it.
class CylinderMovement
{
public:
    using ClaimChanges = std::vector<std::pair<std::string, std::optional<bool>>>;

    // Fields in declaration order; designated initialisers read like the named constructor.
    struct Fields
    {
        std::string id{};
        std::string kind{};
        std::string reason{};
        Instant at{};
        std::int64_t ownFull = 0;
        std::int64_t ownEmpty = 0;
        std::int64_t customerFull = 0;
        std::int64_t customerEmpty = 0;
        std::int64_t assets = 0;
        std::optional<std::string> scheduleId{};
        // A key given twice keeps its first place and its last value.
        ClaimChanges claims{};
    };

    explicit CylinderMovement(Fields f);

    const std::string& id() const { return f_.id; }
    const std::string& kind() const { return f_.kind; }
    const std::string& reason() const { return f_.reason; }
    Instant at() const { return f_.at; }
    std::int64_t ownFull() const { return f_.ownFull; }
    std::int64_t ownEmpty() const { return f_.ownEmpty; }
    std::int64_t customerFull() const { return f_.customerFull; }
    std::int64_t customerEmpty() const { return f_.customerEmpty; }
    std::int64_t assets() const { return f_.assets; }
    const std::optional<std::string>& scheduleId() const { return f_.scheduleId; }
    const ClaimChanges& claims() const { return f_.claims; }

    bool operator==(const CylinderMovement& o) const;

    // Kinds and their fixed reasons (an adjustment carries the operator's text).
    static constexpr std::string_view opening = "opening";
    static constexpr std::string_view adjustment = "adjustment";
    static constexpr std::string_view receipt = "receipt";
    static constexpr std::string_view pickup = "pickup";
    static constexpr std::string_view deposit = "deposit";
    static constexpr std::string_view returned = "return";
    static constexpr std::string_view openingReason = "Saldo awal tabung";
    static constexpr std::string_view receiptReason = "Penukaran tabung dari agen";
    static constexpr std::string_view pickupReason = "Pengambilan pesanan";
    static constexpr std::string_view depositReason = "Titipan tabung kosong";
    static constexpr std::string_view returnReason = "Pengembalian titipan kosong";

private:
    Fields f_;
};

using MovementPtr = std::shared_ptr<const CylinderMovement>;

namespace detail {
struct JournalStore;
}

// One held claim, in claim-map order.
struct Claim
{
    std::string unitId;
    bool full = false;
    bool operator==(const Claim&) const = default;
};

// The stock after a journal's last entry. Cheap to copy: the claims are read from the journal
// store on demand.
class CylinderBalance
{
public:
    std::int64_t ownFull() const { return ownFull_; }
    std::int64_t ownEmpty() const { return ownEmpty_; }
    std::int64_t customerFull() const { return customerFull_; }
    std::int64_t customerEmpty() const { return customerEmpty_; }
    std::int64_t assets() const { return assets_; }
    // Every cylinder that stands at the base.
    std::int64_t physical() const { return ownFull_ + ownEmpty_ + customerFull_ + customerEmpty_; }

    // The unit's claim: true (full kept), false (empty held) or none.
    std::optional<bool> claim(std::string_view unitId) const;
    std::size_t claimCount() const { return claimCount_; }
    std::size_t fullClaimCount() const { return fullClaimCount_; }
    // Every claim in claim-map order: setting an existing claim keeps its place, a claim set
    // again after its removal moves to the end.
    std::vector<Claim> claims() const;
    // The first `limit` claims in claim-map order that hold an empty cylinder; stops reading the
    // journal once it has them.
    std::vector<Claim> emptyClaims(std::size_t limit) const;

    bool operator==(const CylinderBalance& o) const;

private:
    friend class CylinderInventory;
    std::int64_t ownFull_ = 0, ownEmpty_ = 0, customerFull_ = 0, customerEmpty_ = 0, assets_ = 0;
    std::size_t claimCount_ = 0, fullClaimCount_ = 0;
    std::shared_ptr<detail::JournalStore> store_;
    std::size_t length_ = 0; // the claims are those after this many entries of the store
};

// The journal, oldest entry first. A value type: copies share the journal store.
class CylinderInventory
{
public:
    // Replays the whole journal. "INVALID_CYLINDER_HISTORY" for an empty journal, a first entry
    // that is not an opening, a blank or repeated id, a blank reason, an entry earlier than the
    // one before it, or a receipt without schedule or for a schedule already received;
    // "CYLINDER_STOCK_INSUFFICIENT" when the balance breaks after any entry.
    explicit CylinderInventory(const std::vector<CylinderMovement>& movements);
    explicit CylinderInventory(const std::vector<MovementPtr>& movements);

    // A new inventory with one more entry. "EVENT_CLOCK_BEFORE_HISTORY" when it is earlier than
    // the last entry; otherwise the replay checks of that entry.
    CylinderInventory append(CylinderMovement movement) const;
    CylinderInventory append(MovementPtr movement) const;

    const CylinderBalance& balance() const { return balance_; }

    std::size_t size() const { return balance_.length_; }
    MovementPtr movement(std::size_t index) const;
    MovementPtr last() const;
    // A snapshot of the journal, oldest first.
    std::vector<MovementPtr> movements() const;
    // True when the journal holds a receipt for this schedule.
    bool hasReceipt(std::string_view scheduleId) const;

    // Same entries in the same order.
    bool operator==(const CylinderInventory& o) const;

private:
    CylinderInventory() = default;
    CylinderBalance balance_;
};

// Hands a held cylinder back for a unit (cancellation, or a deposit withdrawn by an edit):
// "CYLINDER_DEPOSIT_NOT_HELD" without a claim, "CYLINDER_RETURN_EMPTY_INSUFFICIENT" when a full
// cylinder is kept for it and the base has no empty to give. Appends one "return" entry.
CylinderInventory returnCylinder(const CylinderInventory& inventory, std::string_view unitId, Instant at,
                                 std::string id);

// Brings the journal of `before` up to date with a new unit list: pickups, deposits and returned
// deposits each add one entry with an id from `newId`. `before` must have an inventory
// (std::logic_error otherwise).
CylinderInventory syncCylinders(const Ledger& before,
                                const std::vector<std::shared_ptr<const OrderUnit>>& newUnits, Instant at,
                                const std::function<std::string()>& newId);

} // namespace korvila
