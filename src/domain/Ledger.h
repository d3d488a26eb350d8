#pragma once
// The ledger model: customers, schedules, order units and their moves, one immutable value.
//
// A ledger is shared as std::shared_ptr<const Ledger>. Its lists hold shared immutable elements,
// so a new ledger copies pointers, not units, and shares every list it does not replace (with
// that list's lookup indexes). Lookups by id return the first match in list order; large lists
// build a hash index on their second lookup, so one-off lookups stay a cheap scan.

#include "domain/CylinderInventory.h"
#include "domain/Time.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvila {

enum class TransferKind
{
    carry,
    quotaMove,
    reschedule
};

// "carry", "quotaMove", "reschedule".
std::string_view transferKindName(TransferKind kind);
// The member with exactly this name, if any.
std::optional<TransferKind> transferKindFromName(std::string_view name);

class ScheduleTransfer
{
public:
    ScheduleTransfer(std::string from, std::string to, Instant at, TransferKind kind);
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }
    Instant at() const { return at_; }
    TransferKind kind() const { return kind_; }
    bool operator==(const ScheduleTransfer&) const = default;

private:
    std::string from_;
    std::string to_;
    Instant at_;
    TransferKind kind_;
};

class Customer
{
public:
    Customer(std::string id, std::string name, std::optional<std::string> nik = std::nullopt);
    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::optional<std::string>& nik() const { return nik_; }
    bool operator==(const Customer&) const = default;

private:
    std::string id_;
    std::string name_;
    std::optional<std::string> nik_;
};

class Schedule
{
public:
    // "INVALID_SCHEDULE" when the id is empty or the quota below 1.
    Schedule(std::string id, Day date, std::int64_t quota, bool closed = false,
             std::vector<std::string> deliverySourceIds = {});
    const std::string& id() const { return id_; }
    Day date() const { return date_; }
    std::int64_t quota() const { return quota_; }
    bool closed() const { return closed_; }
    const std::vector<std::string>& deliverySourceIds() const { return deliverySourceIds_; }
    // Period key of the date ("2025_03").
    std::string period() const;
    // Same schedule with another quota; "INVALID_SCHEDULE" when below 1.
    Schedule withQuota(std::int64_t quota) const;
    bool operator==(const Schedule&) const = default;

private:
    std::string id_;
    Day date_;
    std::int64_t quota_;
    bool closed_;
    std::vector<std::string> deliverySourceIds_;
};

class OrderUnit
{
public:
    // Fields in declaration order, with their defaults; build with designated initialisers.
    struct Fields
    {
        std::string id{};
        std::string customerId{};
        std::string customerName{};
        std::string displayName{};
        std::string scheduleId{};
        std::string batchId{};
        std::optional<std::string> nik{};
        std::optional<std::string> originId{};
        std::optional<std::string> carriedToId{};
        bool paid = false;
        bool deposited = false;
        bool pickedUp = false;
        bool cancelled = false;
        bool carriedOut = false;
        std::int64_t revision = 1;
        std::optional<Instant> orderedAt{};
        std::optional<Instant> pickedUpAt{};
        std::string originalScheduleId{};
        std::optional<std::string> pickupAllocationScheduleId{};
        std::vector<ScheduleTransfer> transfers{};
        bool operator==(const Fields&) const = default;
    };

    // Replacements for `change`; what is not given keeps its value. `nik` is taken only with
    // `replaceIdentity`, and then as given (so no nik clears it).
    struct Changes
    {
        std::optional<bool> cancelled{};
        std::optional<std::string> customerName{};
        std::optional<bool> deposited{};
        std::optional<std::string> displayName{};
        std::optional<std::string> nik{};
        std::optional<bool> paid{};
        std::optional<bool> pickedUp{};
        std::optional<Instant> pickedUpAt{};
        std::optional<std::string> pickupAllocationScheduleId{};
        bool replaceIdentity = false;
        std::optional<std::string> scheduleId{};
        std::optional<std::vector<ScheduleTransfer>> transfers{};
    };

    // Checks nothing; the document reader checks consistency.
    explicit OrderUnit(Fields fields) : f_(std::move(fields)) {}

    const std::string& id() const { return f_.id; }
    const std::string& customerId() const { return f_.customerId; }
    const std::string& customerName() const { return f_.customerName; }
    const std::string& displayName() const { return f_.displayName; }
    const std::string& scheduleId() const { return f_.scheduleId; }
    const std::string& batchId() const { return f_.batchId; }
    const std::optional<std::string>& nik() const { return f_.nik; }
    const std::optional<std::string>& originId() const { return f_.originId; }
    const std::optional<std::string>& carriedToId() const { return f_.carriedToId; }
    bool paid() const { return f_.paid; }
    bool deposited() const { return f_.deposited; }
    bool pickedUp() const { return f_.pickedUp; }
    bool cancelled() const { return f_.cancelled; }
    bool carriedOut() const { return f_.carriedOut; }
    std::int64_t revision() const { return f_.revision; }
    const std::optional<Instant>& orderedAt() const { return f_.orderedAt; }
    const std::optional<Instant>& pickedUpAt() const { return f_.pickedUpAt; }
    const std::string& originalScheduleId() const { return f_.originalScheduleId; }
    const std::optional<std::string>& pickupAllocationScheduleId() const
    {
        return f_.pickupAllocationScheduleId;
    }
    const std::vector<ScheduleTransfer>& transfers() const { return f_.transfers; }
    const Fields& fields() const { return f_; }

    // True when any transfer is a carry.
    bool isCarry() const;
    // Not cancelled, not carried out, not picked up: the unit may still move, cancel or be picked up.
    bool canMove() const;
    // A copy with revision + 1 and the given replacements.
    OrderUnit change() const;
    OrderUnit change(Changes changes) const;

    bool operator==(const OrderUnit& o) const { return f_ == o.f_; }

private:
    Fields f_;
};

using CustomerPtr = std::shared_ptr<const Customer>;
using SchedulePtr = std::shared_ptr<const Schedule>;
using UnitPtr = std::shared_ptr<const OrderUnit>;

// Moves a unit to another schedule, appending the transfer. "EVENT_CLOCK_BEFORE_HISTORY" when
// `at` is earlier than the order time or the last transfer (an equal instant is allowed). Does
// not look at the target schedule.
OrderUnit transfer(const OrderUnit& unit, std::string toScheduleId, TransferKind kind, Instant at);

namespace detail {
template <class T> class IdList;
}

class Ledger
{
public:
    struct Init
    {
        std::string currentPeriod{};
        std::vector<CustomerPtr> customers{};
        std::int64_t defaultQuota = 30;
        std::optional<CylinderInventory> inventory{};
        std::int64_t revision = 0;
        std::vector<SchedulePtr> schedules{};
        std::vector<UnitPtr> units{};
    };

    // Values for `next`; what is not given is copied (shared) from this ledger.
    struct Next
    {
        std::optional<CylinderInventory> inventory{};
        std::optional<std::string> currentPeriod{};
        std::optional<std::vector<CustomerPtr>> customers{};
        std::optional<std::int64_t> defaultQuota{};
        std::optional<std::vector<SchedulePtr>> schedules{};
        std::optional<std::vector<UnitPtr>> units{};
    };

    // "INVALID_QUOTA" when defaultQuota < 1; "DUPLICATE_ID" for a repeated id in customers,
    // then schedules, then units.
    explicit Ledger(Init init);
    static std::shared_ptr<const Ledger> create(Init init);
    ~Ledger();

    // Revision + 1, the given values replaced; the construction checks run again (a list that
    // is shared unchanged is not checked again).
    std::shared_ptr<const Ledger> next() const;
    std::shared_ptr<const Ledger> next(Next values) const;

    std::int64_t revision() const { return revision_; }
    std::int64_t defaultQuota() const { return defaultQuota_; }
    const std::optional<CylinderInventory>& inventory() const { return inventory_; }
    const std::string& currentPeriod() const { return currentPeriod_; }
    const std::vector<CustomerPtr>& customers() const;
    const std::vector<SchedulePtr>& schedules() const;
    const std::vector<UnitPtr>& units() const;

    // "SCHEDULE_NOT_FOUND" / "ORDER_NOT_FOUND" when no element has the id.
    const SchedulePtr& schedule(std::string_view id) const;
    const UnitPtr& unit(std::string_view id) const;
    // Non-throwing lookups: null when absent.
    const Schedule* findSchedule(std::string_view id) const;
    const OrderUnit* findUnit(std::string_view id) const;
    const Customer* findCustomer(std::string_view id) const;
    // Position in units() of the unit with this id, if any.
    std::optional<std::size_t> unitIndex(std::string_view id) const;
    // unitIndex of each id, for a few ids at once: one pass over the list when it has no index.
    std::vector<std::optional<std::size_t>> unitIndexes(const std::vector<std::string_view>& ids) const;

    // Units on the schedule that are neither cancelled nor carried out (picked-up ones count);
    // 0 for an unknown id.
    std::int64_t booked(std::string_view scheduleId) const;
    // Quota minus booked; may be negative. "SCHEDULE_NOT_FOUND" for an unknown id.
    std::int64_t remaining(std::string_view scheduleId) const;

    // Same content (revision included), element by element.
    bool operator==(const Ledger& o) const;

private:
    friend class LedgerCodec;
    // For a reader that has already checked the construction rules itself.
    struct Checked
    {
    };
    Ledger(Init init, Checked);
    Ledger(const Ledger& base, Next values);

    std::int64_t revision_ = 0;
    std::int64_t defaultQuota_ = 30;
    std::optional<CylinderInventory> inventory_;
    std::string currentPeriod_;
    std::shared_ptr<const detail::IdList<Customer>> customers_;
    std::shared_ptr<const detail::IdList<Schedule>> schedules_;
    std::shared_ptr<const detail::IdList<OrderUnit>> units_;
};

using LedgerPtr = std::shared_ptr<const Ledger>;

} // namespace korvila
