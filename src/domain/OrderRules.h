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

    // Each mutating rule takes the ledger and one parameter struct named after the rule, filled
    // with designated initialisers so every call names its fields:
    //   rules.editOrder(ledger, {.expectedRevision = r, .expectedUnitRevision = u, .unitId = id,
    //                            .name = name, .nik = nik, .paid = true, .deposited = false});
    // Fields come in one order: the revisions the caller expects, the business day, the ids the
    // rule works on, then the values it sets.

    // ---- OrderRules: periods, schedules and quotas --------------------------------------------

    struct CreatePeriod
    {
        std::int64_t expectedRevision = 0;
        Day today{};
        std::vector<Schedule> schedules{};
        bool carryPrevious = false;
        UnitTargets moves{};
    };
    // Opens the period of the new schedules (all of one later month), optionally carrying every
    // open unit of the old period to the first new schedule not before today; `moves` names the
    // units moved on to later deliveries when the carry overflows.
    LedgerPtr createPeriod(const LedgerPtr& ledger, CreatePeriod args) const;

    struct AddSchedules
    {
        std::int64_t expectedRevision = 0;
        Day today{};
        std::vector<Schedule> schedules{};
    };
    // Appends new schedules of the current period.
    LedgerPtr addSchedules(const LedgerPtr& ledger, AddSchedules args) const;

    struct ChangeDefaultQuota
    {
        std::int64_t expectedRevision = 0;
        std::int64_t quota = 0;
    };
    LedgerPtr changeDefaultQuota(const LedgerPtr& ledger, const ChangeDefaultQuota& args) const;

    struct ChangeQuotaAndMove
    {
        std::int64_t expectedRevision = 0;
        Day today{};
        std::string scheduleId{};
        std::int64_t quota = 0;
        std::vector<std::string> unitIds{};
        std::optional<std::string> targetScheduleId{};
    };
    // Sets one schedule's quota; when it falls below the booked units, exactly the excess of
    // movable units (`unitIds`) moves to a later, orderable target.
    LedgerPtr changeQuotaAndMove(const LedgerPtr& ledger, const ChangeQuotaAndMove& args) const;

    // ---- OrderRules: orders and customers -----------------------------------------------------

    struct AddBatch
    {
        std::int64_t expectedRevision = 0;
        Day today{};
        std::string scheduleId{};
        std::vector<CustomerOrderDraft> drafts{};
    };
    // Creates one unit per ordered cylinder (and the new customers) on an orderable schedule of
    // the current period; the whole batch or nothing.
    LedgerPtr addBatch(const LedgerPtr& ledger, const AddBatch& args) const;

    struct EditOrder
    {
        std::int64_t expectedRevision = 0;
        std::int64_t expectedUnitRevision = 0;
        std::string unitId{};
        std::string name{};
        std::optional<std::string> nik{};
        bool paid = false;
        bool deposited = false;
    };
    // Renames the unit and its customer (trimmed, upper case), sets the customer's NIK and the
    // unit's paid and deposited flags.
    LedgerPtr editOrder(const LedgerPtr& ledger, const EditOrder& args) const;

    struct CancelOrder
    {
        std::int64_t expectedRevision = 0;
        std::int64_t expectedUnitRevision = 0;
        std::string unitId{};
    };
    LedgerPtr cancelOrder(const LedgerPtr& ledger, const CancelOrder& args) const;

    struct RestoreOrder
    {
        std::int64_t expectedRevision = 0;
        std::int64_t expectedUnitRevision = 0;
        Day today{};
        std::string unitId{};
    };
    // Takes a cancellation back: the unit keeps its id and history and is booked again on its
    // delivery, which must still take orders and have a free place, as for a new order.
    LedgerPtr restoreOrder(const LedgerPtr& ledger, const RestoreOrder& args) const;

    // Customers whose name begins with the query (case-insensitive), sorted by name.
    static std::vector<CustomerPtr> suggestCustomers(const Ledger& ledger, std::string_view query);

    // ---- CarryRules: pickup and carry-over ----------------------------------------------------

    // The arrived deliveries (today's included) on the unit's path, earliest first.
    static std::vector<PickupSlot> pickupSlots(const Ledger& ledger, Day today, const std::string& unitId);

    struct ConfirmPickup
    {
        std::int64_t expectedRevision = 0;
        std::int64_t expectedUnitRevision = 0;
        Day today{};
        std::string unitId{};
        // None means the unit's own delivery, or for a carried unit the one arrived delivery on
        // its path with room.
        std::optional<std::string> slotScheduleId{};
    };
    // Hands the unit over: picked up, paid, booked on (and allocated to) the delivery that
    // served it.
    LedgerPtr confirmPickup(const LedgerPtr& ledger, const ConfirmPickup& args) const;
    // The carry-over that today would make, or none when the current period has no open
    // delivery today or later.
    static std::optional<CarryPreview> previewCarry(const Ledger& ledger, Day today);

    struct CarryWaiting
    {
        std::int64_t expectedRevision = 0;
        Day today{};
        UnitTargets rescheduledUnitTargets{};
    };
    // Carries the waiting units to the next open delivery; returns the very same ledger object
    // when nothing waits and nothing is to be moved.
    LedgerPtr carryWaiting(const LedgerPtr& ledger, const CarryWaiting& args) const;

    // ---- DeliveryRules: rescheduling, exchange and delivery moves -----------------------------

    struct RescheduleOrder
    {
        std::int64_t expectedRevision = 0;
        std::int64_t expectedUnitRevision = 0;
        Day today{};
        std::string unitId{};
        std::string targetScheduleId{};
    };
    // Moves one open unit to a later, orderable delivery with room.
    LedgerPtr rescheduleOrder(const LedgerPtr& ledger, const RescheduleOrder& args) const;

    struct ExchangeSchedules
    {
        std::int64_t expectedRevision = 0;
        // Unit id → the unit revision the caller expects.
        std::map<std::string, std::int64_t> unitRevisions{};
        // Unit id → target schedule id, in this order.
        std::vector<std::pair<std::string, std::string>> moves{};
    };
    // Moves exactly two units, each to an open delivery other than its own, as long as every
    // schedule stays within its quota.
    LedgerPtr exchangeSchedules(const LedgerPtr& ledger, const ExchangeSchedules& args) const;

    struct RescheduleDelivery
    {
        std::int64_t expectedRevision = 0;
        Day today{};
        std::string sourceScheduleId{};
        std::vector<std::string> unitIds{};
        std::optional<std::string> targetScheduleId{};
        std::optional<Schedule> newSchedule{};
        bool dateOnly = false;
    };
    // Moves the selected open units of a delivery to another delivery (`targetScheduleId`) or
    // a new one (`newSchedule`), linking the two; with `dateOnly` the whole delivery changes day.
    LedgerPtr rescheduleDelivery(const LedgerPtr& ledger, const RescheduleDelivery& args) const;

    // ---- DeliveryLedger -----------------------------------------------------------------------

    // The schedule's group in the undirected graph of delivery links, itself included, earliest
    // first.
    static std::vector<SchedulePtr> connectedDeliveries(const Ledger& ledger, const std::string& scheduleId);

    // ---- CylinderRules: cylinder stock ---------------------------------------------------------

    struct OpenCylinders
    {
        std::int64_t expectedRevision = 0;
        std::int64_t full = 0;
        std::int64_t empty = 0;
    };
    // Opens the journal with the counted own stock; every open deposited unit becomes a held empty.
    LedgerPtr openCylinders(const LedgerPtr& ledger, const OpenCylinders& args) const;

    struct AdjustCylinders
    {
        std::int64_t expectedRevision = 0;
        std::int64_t fullDelta = 0;
        std::int64_t emptyDelta = 0;
        std::string reason{};
    };
    // Corrects the own stock with the operator's reason.
    LedgerPtr adjustCylinders(const LedgerPtr& ledger, const AdjustCylinders& args) const;

    struct ReceiveCylinders
    {
        std::int64_t expectedRevision = 0;
        std::string scheduleId{};
        // Cylinders the agent actually brought: 1 up to the quota; none means the whole quota.
        std::optional<std::int64_t> received{};
    };
    // Records the agent's delivery: empties swapped for full ones, one for one, as many as were
    // received (the quota unless the delivery came short).
    LedgerPtr receiveCylinders(const LedgerPtr& ledger, const ReceiveCylinders& args) const;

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
