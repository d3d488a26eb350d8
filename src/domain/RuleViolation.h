#pragma once
// The failure of every ledger rule: an exception carrying one upper-case code.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvila {

class RuleViolation : public std::runtime_error
{
public:
    explicit RuleViolation(std::string_view code) : std::runtime_error(std::string(code)), code_(code) {}
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

// Every code a domain rule throws; the screens translate them.
namespace codes {
inline constexpr std::string_view AMBIGUOUS_ACTIVE_SCHEDULE = "AMBIGUOUS_ACTIVE_SCHEDULE";
inline constexpr std::string_view CARRY_EXCEEDS_QUOTA = "CARRY_EXCEEDS_QUOTA";
inline constexpr std::string_view CARRY_RESOLUTION_REQUIRED = "CARRY_RESOLUTION_REQUIRED";
inline constexpr std::string_view CUSTOMER_NIK_REQUIRES_UPDATE = "CUSTOMER_NIK_REQUIRES_UPDATE";
inline constexpr std::string_view CUSTOMER_NOT_FOUND = "CUSTOMER_NOT_FOUND";
inline constexpr std::string_view CYLINDER_ALREADY_OPEN = "CYLINDER_ALREADY_OPEN";
inline constexpr std::string_view CYLINDER_DELIVERY_ALREADY_RECEIVED = "CYLINDER_DELIVERY_ALREADY_RECEIVED";
inline constexpr std::string_view CYLINDER_DELIVERY_NOT_DUE = "CYLINDER_DELIVERY_NOT_DUE";
inline constexpr std::string_view CYLINDER_DEPOSIT_ALREADY_HELD = "CYLINDER_DEPOSIT_ALREADY_HELD";
inline constexpr std::string_view CYLINDER_DEPOSIT_NOT_HELD = "CYLINDER_DEPOSIT_NOT_HELD";
inline constexpr std::string_view CYLINDER_EMPTY_INSUFFICIENT = "CYLINDER_EMPTY_INSUFFICIENT";
inline constexpr std::string_view CYLINDER_OPENING_REQUIRED = "CYLINDER_OPENING_REQUIRED";
inline constexpr std::string_view CYLINDER_RETURN_EMPTY_INSUFFICIENT = "CYLINDER_RETURN_EMPTY_INSUFFICIENT";
inline constexpr std::string_view CYLINDER_STOCK_INSUFFICIENT = "CYLINDER_STOCK_INSUFFICIENT";
inline constexpr std::string_view DELIVERY_HAS_PICKUPS = "DELIVERY_HAS_PICKUPS";
inline constexpr std::string_view DELIVERY_SELECTION_CHANGED = "DELIVERY_SELECTION_CHANGED";
inline constexpr std::string_view DELIVERY_SELECTION_EMPTY = "DELIVERY_SELECTION_EMPTY";
inline constexpr std::string_view DUPLICATE_ID = "DUPLICATE_ID";
inline constexpr std::string_view EVENT_CLOCK_BEFORE_HISTORY = "EVENT_CLOCK_BEFORE_HISTORY";
inline constexpr std::string_view EXCHANGE_REQUIRES_TWO_ORDERS = "EXCHANGE_REQUIRES_TWO_ORDERS";
inline constexpr std::string_view INVALID_BATCH = "INVALID_BATCH";
inline constexpr std::string_view INVALID_CUSTOMER_NAME = "INVALID_CUSTOMER_NAME";
inline constexpr std::string_view INVALID_CYLINDER_AMOUNT = "INVALID_CYLINDER_AMOUNT";
inline constexpr std::string_view INVALID_CYLINDER_HISTORY = "INVALID_CYLINDER_HISTORY";
inline constexpr std::string_view INVALID_DELIVERY_TARGET = "INVALID_DELIVERY_TARGET";
inline constexpr std::string_view INVALID_EXCHANGE_TARGET = "INVALID_EXCHANGE_TARGET";
inline constexpr std::string_view INVALID_LEDGER_DOCUMENT = "INVALID_LEDGER_DOCUMENT";
inline constexpr std::string_view INVALID_MOVE_TARGET = "INVALID_MOVE_TARGET";
inline constexpr std::string_view INVALID_NEW_PERIOD = "INVALID_NEW_PERIOD";
inline constexpr std::string_view INVALID_NIK = "INVALID_NIK";
inline constexpr std::string_view INVALID_QUOTA = "INVALID_QUOTA";
inline constexpr std::string_view INVALID_SCHEDULE = "INVALID_SCHEDULE";
inline constexpr std::string_view LEGACY_CARRY_REQUIRES_MIGRATION = "LEGACY_CARRY_REQUIRES_MIGRATION";
inline constexpr std::string_view MOVE_SELECTION_MISMATCH = "MOVE_SELECTION_MISMATCH";
inline constexpr std::string_view MOVE_TARGET_NOT_LATER = "MOVE_TARGET_NOT_LATER";
inline constexpr std::string_view NO_ELIGIBLE_SCHEDULE = "NO_ELIGIBLE_SCHEDULE";
inline constexpr std::string_view ORDER_NOT_ACTIVE = "ORDER_NOT_ACTIVE";
inline constexpr std::string_view ORDER_NOT_FOUND = "ORDER_NOT_FOUND";
inline constexpr std::string_view ORDER_NOT_MOVABLE = "ORDER_NOT_MOVABLE";
inline constexpr std::string_view ORDER_NOT_PICKUP_ELIGIBLE = "ORDER_NOT_PICKUP_ELIGIBLE";
inline constexpr std::string_view PERIOD_NOT_LATER = "PERIOD_NOT_LATER";
inline constexpr std::string_view PERIOD_NOT_ORDERABLE = "PERIOD_NOT_ORDERABLE";
inline constexpr std::string_view PICKED_ORDER_MUST_REMAIN_PAID = "PICKED_ORDER_MUST_REMAIN_PAID";
inline constexpr std::string_view PICKUP_BEFORE_ORDER = "PICKUP_BEFORE_ORDER";
inline constexpr std::string_view PICKUP_SLOT_SELECTION_REQUIRED = "PICKUP_SLOT_SELECTION_REQUIRED";
inline constexpr std::string_view PICKUP_SLOT_UNAVAILABLE = "PICKUP_SLOT_UNAVAILABLE";
inline constexpr std::string_view QUOTA_INSUFFICIENT = "QUOTA_INSUFFICIENT";
inline constexpr std::string_view REVISION_CONFLICT = "REVISION_CONFLICT";
inline constexpr std::string_view SCHEDULES_REQUIRED = "SCHEDULES_REQUIRED";
inline constexpr std::string_view SCHEDULE_NOT_FOUND = "SCHEDULE_NOT_FOUND";
inline constexpr std::string_view SCHEDULE_NOT_ORDERABLE = "SCHEDULE_NOT_ORDERABLE";
inline constexpr std::string_view TARGET_QUOTA_INSUFFICIENT = "TARGET_QUOTA_INSUFFICIENT";
inline constexpr std::string_view UNSUPPORTED_LEDGER_SCHEMA = "UNSUPPORTED_LEDGER_SCHEMA";

inline constexpr std::array<std::string_view, 53> all = {
    AMBIGUOUS_ACTIVE_SCHEDULE,
    CARRY_EXCEEDS_QUOTA,
    CARRY_RESOLUTION_REQUIRED,
    CUSTOMER_NIK_REQUIRES_UPDATE,
    CUSTOMER_NOT_FOUND,
    CYLINDER_ALREADY_OPEN,
    CYLINDER_DELIVERY_ALREADY_RECEIVED,
    CYLINDER_DELIVERY_NOT_DUE,
    CYLINDER_DEPOSIT_ALREADY_HELD,
    CYLINDER_DEPOSIT_NOT_HELD,
    CYLINDER_EMPTY_INSUFFICIENT,
    CYLINDER_OPENING_REQUIRED,
    CYLINDER_RETURN_EMPTY_INSUFFICIENT,
    CYLINDER_STOCK_INSUFFICIENT,
    DELIVERY_HAS_PICKUPS,
    DELIVERY_SELECTION_CHANGED,
    DELIVERY_SELECTION_EMPTY,
    DUPLICATE_ID,
    EVENT_CLOCK_BEFORE_HISTORY,
    EXCHANGE_REQUIRES_TWO_ORDERS,
    INVALID_BATCH,
    INVALID_CUSTOMER_NAME,
    INVALID_CYLINDER_AMOUNT,
    INVALID_CYLINDER_HISTORY,
    INVALID_DELIVERY_TARGET,
    INVALID_EXCHANGE_TARGET,
    INVALID_LEDGER_DOCUMENT,
    INVALID_MOVE_TARGET,
    INVALID_NEW_PERIOD,
    INVALID_NIK,
    INVALID_QUOTA,
    INVALID_SCHEDULE,
    LEGACY_CARRY_REQUIRES_MIGRATION,
    MOVE_SELECTION_MISMATCH,
    MOVE_TARGET_NOT_LATER,
    NO_ELIGIBLE_SCHEDULE,
    ORDER_NOT_ACTIVE,
    ORDER_NOT_FOUND,
    ORDER_NOT_MOVABLE,
    ORDER_NOT_PICKUP_ELIGIBLE,
    PERIOD_NOT_LATER,
    PERIOD_NOT_ORDERABLE,
    PICKED_ORDER_MUST_REMAIN_PAID,
    PICKUP_BEFORE_ORDER,
    PICKUP_SLOT_SELECTION_REQUIRED,
    PICKUP_SLOT_UNAVAILABLE,
    QUOTA_INSUFFICIENT,
    REVISION_CONFLICT,
    SCHEDULES_REQUIRED,
    SCHEDULE_NOT_FOUND,
    SCHEDULE_NOT_ORDERABLE,
    TARGET_QUOTA_INSUFFICIENT,
    UNSUPPORTED_LEDGER_SCHEMA,
};
} // namespace codes

} // namespace korvila
