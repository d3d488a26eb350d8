#pragma once
// The rules that change a ledger. Every mutating rule takes the current ledger and the revision
// the caller showed to the user (and, for one unit, that unit's revision), checks in a fixed
// order, throws the RuleViolation code of the first failing check and otherwise returns a new
// ledger whose revision is exactly one higher. Nothing is applied in part: the input ledger is
// never touched. Rules read the business day only from their `today` argument (a UTC-midnight
// date; the one exception is receiveCylinders) and the clock only for time stamps.
//
// The operations form groups on the one rule object, each in its own source file:
//   OrderRules     periods, schedules and quotas; the carry step    (OrderRules.cpp)
//                  orders and customers                              (CustomerRules.cpp)
//   CarryRules     pickup and carry-over                             (CarryRules.cpp)
//   DeliveryRules  rescheduling, exchange and delivery moves         (DeliveryRules.cpp)
//   DeliveryLedger the groups of linked deliveries                   (DeliveryLedger.cpp)
//   CylinderRules  opening, adjusting and receiving cylinder stock   (CylinderRules.cpp)
//
// Arguments follow one fixed order per rule (the ledger first, then the others by name), so
// take care with the several integers of e.g. openCylinders(ledger, empty, expectedRevision, full).

#include "domain/Ids.h"
#include "domain/Ledger.h"
#include "domain/Nik.h"
#include "domain/RulesIndex.h"
#include "domain/Time.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvila {

// Unit id → schedule id: the units a carry-over or new period moves on to later deliveries.
using UnitTargets = std::map<std::string, std::string>;

// One line of a batch entry: a customer (existing or new) and a number of cylinders.
class CustomerOrderDraft
{
public:
    struct Fields
    {
        std::string name{};                      // as typed; the dialog trims it and upper-cases it
        std::int64_t quantity = 1;               // cylinders on this line
        std::optional<std::string> customerId{}; // an existing customer, or none for a new one
        std::optional<std::string> nik{};        // typed for a new customer, or the chosen one's NIK
        bool paid = false;
        bool deposited = false;
        bool operator==(const Fields&) const = default;
    };

    explicit CustomerOrderDraft(Fields fields) : f_(std::move(fields)) {}

    const std::string& name() const { return f_.name; }
    std::int64_t quantity() const { return f_.quantity; }
    const std::optional<std::string>& customerId() const { return f_.customerId; }
    const std::optional<std::string>& nik() const { return f_.nik; }
    bool paid() const { return f_.paid; }
    bool deposited() const { return f_.deposited; }
    bool operator==(const CustomerOrderDraft& o) const { return f_ == o.f_; }

private:
    Fields f_;
};

// One delivery that can serve the pickup of a carried unit.
class PickupSlot
{
public:
    PickupSlot(std::string scheduleId, std::int64_t available, bool isOriginal, bool isCurrent)
        : scheduleId_(std::move(scheduleId)), available_(available), isOriginal_(isOriginal),
          isCurrent_(isCurrent)
    {
    }
    const std::string& scheduleId() const { return scheduleId_; }
    // Free places on the delivery, counting the unit's own place on its current delivery.
    std::int64_t available() const { return available_; }
    bool isOriginal() const { return isOriginal_; }
    bool isCurrent() const { return isCurrent_; }
    bool operator==(const PickupSlot&) const = default;

private:
    std::string scheduleId_;
    std::int64_t available_;
    bool isOriginal_;
    bool isCurrent_;
};

// The plan of a carry-over: the waiting units, the delivery that receives them, the movable
// units already on it and how many units must be moved on because they do not fit.
class CarryPreview
{
public:
    CarryPreview(std::string targetScheduleId, std::vector<UnitPtr> waiting, std::vector<UnitPtr> targetUnits,
                 std::int64_t overflow)
        : targetScheduleId_(std::move(targetScheduleId)), waiting_(std::move(waiting)),
          targetUnits_(std::move(targetUnits)), overflow_(overflow)
    {
    }
    const std::string& targetScheduleId() const { return targetScheduleId_; }
    const std::vector<UnitPtr>& waiting() const { return waiting_; }
    const std::vector<UnitPtr>& targetUnits() const { return targetUnits_; }
    std::int64_t overflow() const { return overflow_; }

    // Every waiting unit, then the target's units that were carried there earlier.
    std::vector<UnitPtr> carryChoices() const;
    // The target's units that were booked there directly.
    std::vector<UnitPtr> regularChoices() const;

private:
    std::string targetScheduleId_;
    std::vector<UnitPtr> waiting_;
    std::vector<UnitPtr> targetUnits_;
    std::int64_t overflow_;
};

class OrderRules
{
public:
    // `newId` gives every identifier a rule creates (the session passes newKorvilaId); `now`
    // gives the instant of every time stamp, read once per use.
    OrderRules(IdSource newId, Clock now);

    // ---- OrderRules: periods, schedules and quotas --------------------------------------------

    // Opens the period of the new schedules (all of one later month), optionally carrying every
    // open unit of the old period to the first new schedule not before today; `moves` names the
    // units moved on to later deliveries when the carry overflows.
    LedgerPtr createPeriod(const LedgerPtr& ledger, bool carryPrevious, std::int64_t expectedRevision,
                           std::vector<Schedule> schedules, Day today, const UnitTargets& moves = {}) const;
    // Appends new schedules of the current period.
    LedgerPtr addSchedules(const LedgerPtr& ledger, std::int64_t expectedRevision, Day today,
                           std::vector<Schedule> schedules) const;
    LedgerPtr changeDefaultQuota(const LedgerPtr& ledger, std::int64_t expectedRevision,
                                 std::int64_t quota) const;
    // Sets one schedule's quota; when it falls below the booked units, exactly the excess of
    // movable units (`unitIds`) moves to a later, orderable target.
    LedgerPtr changeQuotaAndMove(const LedgerPtr& ledger, std::int64_t expectedRevision, Day today,
                                 std::int64_t quota, const std::vector<std::string>& unitIds,
                                 const std::string& scheduleId,
                                 const std::optional<std::string>& targetScheduleId) const;

    // ---- OrderRules: orders and customers -----------------------------------------------------

    // Creates one unit per ordered cylinder (and the new customers) on an orderable schedule of
    // the current period; the whole batch or nothing.
    LedgerPtr addBatch(const LedgerPtr& ledger, const std::vector<CustomerOrderDraft>& drafts,
                       std::int64_t expectedRevision, Day today, const std::string& scheduleId) const;
    // Renames the unit and its customer (trimmed, upper case), sets the customer's NIK and the
    // unit's paid and deposited flags.
    LedgerPtr editOrder(const LedgerPtr& ledger, bool deposited, std::int64_t expectedRevision,
                        std::int64_t expectedUnitRevision, std::string_view name,
                        const std::optional<std::string>& nik, bool paid, const std::string& unitId) const;
    LedgerPtr cancelOrder(const LedgerPtr& ledger, std::int64_t expectedRevision,
                          std::int64_t expectedUnitRevision, const std::string& unitId) const;
    // Customers whose name begins with the query (case-insensitive), sorted by name.
    static std::vector<CustomerPtr> suggestCustomers(const Ledger& ledger, std::string_view query);

    // ---- CarryRules: pickup and carry-over ----------------------------------------------------

    // The arrived deliveries (today's included) on the unit's path, earliest first.
    static std::vector<PickupSlot> pickupSlots(const Ledger& ledger, Day today, const std::string& unitId);
    // Hands the unit over: picked up, paid, booked on (and allocated to) the delivery that
    // served it. `slotScheduleId` none means the unit's own delivery, or for a carried unit the
    // one arrived delivery on its path with room.
    LedgerPtr confirmPickup(const LedgerPtr& ledger, const std::optional<std::string>& slotScheduleId,
                            std::int64_t expectedRevision, std::int64_t expectedUnitRevision, Day today,
                            const std::string& unitId) const;
    // The carry-over that today would make, or none when the current period has no open
    // delivery today or later.
    static std::optional<CarryPreview> previewCarry(const Ledger& ledger, Day today);
    // Carries the waiting units to the next open delivery; returns the very same ledger object
    // when nothing waits and nothing is to be moved.
    LedgerPtr carryWaiting(const LedgerPtr& ledger, std::int64_t expectedRevision, Day today,
                           const UnitTargets& rescheduledUnitTargets = {}) const;

    // ---- DeliveryRules: rescheduling, exchange and delivery moves -----------------------------

    // Moves one open unit to a later, orderable delivery with room.
    LedgerPtr rescheduleOrder(const LedgerPtr& ledger, std::int64_t expectedRevision,
                              std::int64_t expectedUnitRevision, Day today,
                              const std::string& targetScheduleId, const std::string& unitId) const;
    // Moves exactly two units (unit id → target schedule id, in this order), each to an open
    // delivery other than its own, as long as every schedule stays within its quota.
    LedgerPtr exchangeSchedules(const LedgerPtr& ledger, std::int64_t expectedRevision,
                                const std::map<std::string, std::int64_t>& unitRevisions,
                                const std::vector<std::pair<std::string, std::string>>& moves) const;
    // Moves the selected open units of a delivery to another delivery (`targetScheduleId`) or
    // a new one (`newSchedule`), linking the two; with `dateOnly` the whole delivery changes day.
    LedgerPtr rescheduleDelivery(const LedgerPtr& ledger, bool dateOnly, std::int64_t expectedRevision,
                                 const std::optional<Schedule>& newSchedule, Day today,
                                 const std::vector<std::string>& unitIds, const std::string& sourceScheduleId,
                                 const std::optional<std::string>& targetScheduleId) const;

    // ---- DeliveryLedger -----------------------------------------------------------------------

    // The schedule's group in the undirected graph of delivery links, itself included, earliest
    // first.
    static std::vector<SchedulePtr> connectedDeliveries(const Ledger& ledger, const std::string& scheduleId);

    // ---- CylinderRules: cylinder stock ---------------------------------------------------------

    // Opens the journal with the counted own stock; every open deposited unit becomes a held empty.
    LedgerPtr openCylinders(const LedgerPtr& ledger, std::int64_t empty, std::int64_t expectedRevision,
                            std::int64_t full) const;
    // Corrects the own stock with the operator's reason.
    LedgerPtr adjustCylinders(const LedgerPtr& ledger, std::int64_t emptyDelta, std::int64_t expectedRevision,
                              std::int64_t fullDelta, std::string_view reason) const;
    // Records the agent's delivery: empties swapped for full ones, one for one, up to its quota.
    LedgerPtr receiveCylinders(const LedgerPtr& ledger, std::int64_t expectedRevision,
                               const std::string& scheduleId) const;

private:
    // "REVISION_CONFLICT" unless the ledger has the expected revision.
    static void guard(const Ledger& ledger, std::int64_t expectedRevision);
    // "SCHEDULE_NOT_ORDERABLE" for a closed schedule or one dated before today.
    static void orderable(const Schedule& schedule, Day today);
    // The one way rules build their result: revision + 1, and with a stock journal the journal
    // brought up to date with a new unit list.
    LedgerPtr next(const Ledger& ledger, Ledger::Next values) const;
    // Units booked per schedule id (cancelled and carried-out ones left out).
    using BookedCounts = std::unordered_map<std::string_view, std::int64_t, IdTailHash>;
    // previewCarry, optionally also counting the bookings of every schedule in its one pass.
    static std::optional<CarryPreview> preview(const Ledger& ledger, Day today, BookedCounts* booked);
    // Carries `carried` to `target` and moves the units of `moves` on to later deliveries.
    // `booked`, when given, are the ledger's bookings already counted by a pass that also made
    // the legacy test (carryWaiting's preview), so the carry step needs no pass of its own.
    LedgerPtr commitCarry(const Ledger& ledger, const std::vector<UnitPtr>& carried, Day today,
                          const UnitTargets& moves, const Schedule& target,
                          const BookedCounts* booked = nullptr) const;
    // "LEGACY_CARRY_REQUIRES_MIGRATION" for a unit carried over the old way. The carry passes
    // apply it to every unit of the ledger before anything else can fail, so a legacy ledger is
    // refused as a whole.
    static void modern(const OrderUnit& unit);

    IdSource newId_;
    Clock now_;
};

} // namespace korvila
