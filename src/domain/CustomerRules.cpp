// Orders and customers: batch entry, editing and cancelling a unit, customer suggestions.

#include "domain/OrderRules.h"
#include "domain/RuleViolation.h"
#include "domain/RulesText.h"
#include "domain/Text.h"

#include <algorithm>

namespace korvila {

namespace {

// Throws a RuleViolation with the code; callers rely on it to stop before building a new ledger.
[[noreturn]] void fail(std::string_view code)
{
    throw RuleViolation(code);
}

// The largest edited customer name, counted in characters with characterCount rather than in
// bytes.
constexpr std::size_t maxCustomerName = 120;

// " 2" when the display name is the customer name followed by a blank and an ordinal.
std::optional<std::string_view> ordinalSuffix(const OrderUnit& unit)
{
    // With customer name "ANA", the display name "ANA 2" gives " 2", while "ANA", "ANA B" and
    // "ANAB 2" give nothing. A display name shorter than the name fails the prefix comparison.
    std::string_view display = unit.displayName();
    const std::string& name = unit.customerName();
    if (display.substr(0, name.size()) != name)
        return std::nullopt;
    std::string_view rest = display.substr(name.size());
    if (rest.size() < 2 || rest[0] != ' ')
        return std::nullopt;
    for (char c : rest.substr(1))
        if (c < '0' || c > '9')
            return std::nullopt;
    return rest;
}

// The position of the unit `unitId`: "ORDER_NOT_FOUND" when the ledger has no such unit,
// "REVISION_CONFLICT" when the unit's revision is not the one the caller expects.
std::size_t unitAt(const Ledger& ledger, const std::string& unitId, std::int64_t expectedUnitRevision)
{
    const auto found = ledger.unitIndex(unitId);
    if (!found)
        fail(codes::ORDER_NOT_FOUND);
    if (expectedUnitRevision != ledger.units()[*found]->revision())
        fail(codes::REVISION_CONFLICT);
    return *found;
}

} // namespace

// The checks run in a fixed order and all of them come before any id is drawn: ledger revision,
// orderable schedule, current period, non-empty drafts, valid lines, then places.
LedgerPtr OrderRules::addBatch(const LedgerPtr& ledger, const AddBatch& args) const
{
    guard(*ledger, args.expectedRevision);
    const Schedule& schedule = *ledger->schedule(args.scheduleId);
    orderable(schedule, args.today);
    if (schedule.period() != ledger->currentPeriod())
        fail(codes::PERIOD_NOT_ORDERABLE);
    if (args.drafts.empty())
        fail(codes::INVALID_BATCH);
    for (const CustomerOrderDraft& draft : args.drafts)
        if (isBlank(draft.name()) || !isValidUtf8(draft.name()) || draft.quantity() < 1)
            fail(codes::INVALID_BATCH);
    // Quantities are at least 1 here; stop adding once past the free places so the sum cannot
    // overflow.
    const std::int64_t remaining = ledger->remaining(args.scheduleId);
    std::int64_t total = 0;
    // With 5 free places and lines of 3 and 3, the first passes (total 3) and the second fails
    // because 3 > 5 - 3.
    for (const CustomerOrderDraft& draft : args.drafts) {
        if (draft.quantity() > remaining - total)
            fail(codes::QUOTA_INSUFFICIENT);
        total += draft.quantity();
    }

    const std::string batchId = newId_();
    const Instant orderedAt = now_();

    std::vector<CustomerPtr> customers = ledger->customers();
    const std::size_t existingCount = customers.size();
    std::vector<CustomerPtr> lineCustomers;
    lineCustomers.reserve(args.drafts.size());
    for (const CustomerOrderDraft& draft : args.drafts) {
        // A line without a customer id creates a new customer from the trimmed name and normalized
        // NIK, appended after the existing customers.
        if (!draft.customerId()) {
            auto customer = std::make_shared<const Customer>(newId_(), std::string(trimmed(draft.name())),
                                                             normalizeNik(draft.nik()));
            customers.push_back(customer);
            lineCustomers.push_back(std::move(customer));
            continue;
        }
        CustomerPtr customer;
        // An existing customer is taken as the shared pointer already in the copied list.
        // Otherwise the id may match a customer created by an earlier line of this batch.
        if (const Customer* existing = ledger->findCustomer(*draft.customerId())) {
            const auto position = std::find_if(customers.begin(), customers.begin() + existingCount,
                                               [&](const CustomerPtr& c) { return c.get() == existing; });
            customer = *position;
        } else {
            for (std::size_t i = existingCount; i < customers.size() && !customer; ++i)
                if (customers[i]->id() == *draft.customerId())
                    customer = customers[i];
        }
        if (!customer)
            fail(codes::CUSTOMER_NOT_FOUND);
        const std::optional<std::string> nik = normalizeNik(draft.nik());
        // A NIK given for an existing customer must equal the stored one; an absent NIK is
        // accepted.
        if (nik && nik != customer->nik())
            fail(codes::CUSTOMER_NIK_REQUIRES_UPDATE);
        lineCustomers.push_back(std::move(customer));
    }

    std::vector<UnitPtr> units = ledger->units();
    units.reserve(units.size() + static_cast<std::size_t>(total));
    for (std::size_t line = 0; line < args.drafts.size(); ++line) {
        const CustomerOrderDraft& draft = args.drafts[line];
        const Customer& customer = *lineCustomers[line];
        for (std::int64_t j = 1; j <= draft.quantity(); ++j) {
            std::string displayName =
                draft.quantity() == 1 ? customer.name() : customer.name() + " " + std::to_string(j);
            units.push_back(std::make_shared<const OrderUnit>(OrderUnit::Fields{
                .id = newId_(),
                .customerId = customer.id(),
                .customerName = customer.name(),
                .displayName = std::move(displayName),
                .scheduleId = args.scheduleId,
                .batchId = batchId,
                .nik = customer.nik(),
                .paid = draft.paid(),
                .deposited = draft.deposited(),
                .orderedAt = orderedAt,
                .originalScheduleId = args.scheduleId,
            }));
        }
    }
    return next(*ledger, {.customers = std::move(customers), .units = std::move(units)});
}

// Fails for cancelled or carried-out units, and a picked-up unit cannot be set unpaid.
LedgerPtr OrderRules::editOrder(const LedgerPtr& ledger, const EditOrder& args) const
{
    guard(*ledger, args.expectedRevision);
    const std::size_t position = unitAt(*ledger, args.unitId, args.expectedUnitRevision);
    const OrderUnit& unit = *ledger->units()[position];
    if (unit.cancelled() || unit.carriedOut())
        fail(codes::ORDER_NOT_ACTIVE);
    if (unit.pickedUp() && !args.paid)
        fail(codes::PICKED_ORDER_MUST_REMAIN_PAID);
    // The name is trimmed and uppercased before being checked for 1 to 120 characters and valid
    // UTF-8.
    std::string newName = upperText(trimmed(args.name));
    const std::size_t length = characterCount(newName);
    if (length < 1 || length > maxCustomerName || !isValidUtf8(newName))
        fail(codes::INVALID_CUSTOMER_NAME);
    std::optional<std::string> newNik = normalizeNik(args.nik);
    const auto suffix = ordinalSuffix(unit);
    // A numbered unit keeps its number: "ANA 2" renamed to "BUDI" becomes "BUDI 2".
    std::string displayName = suffix ? newName + std::string(*suffix) : newName;

    std::vector<CustomerPtr> customers = ledger->customers();
    // Only the first customer with the unit's customer id is replaced. Other units of that
    // customer keep their stored names here.
    for (CustomerPtr& customer : customers) {
        if (customer->id() == unit.customerId()) {
            customer = std::make_shared<const Customer>(customer->id(), newName, newNik);
            break;
        }
    }
    std::vector<UnitPtr> units = ledger->units();
    units[position] = std::make_shared<const OrderUnit>(unit.change({
        .customerName = std::move(newName),
        .deposited = args.deposited,
        .displayName = std::move(displayName),
        .nik = std::move(newNik),
        .paid = args.paid,
        .replaceIdentity = true,
    }));
    return next(*ledger, {.customers = std::move(customers), .units = std::move(units)});
}

LedgerPtr OrderRules::cancelOrder(const LedgerPtr& ledger, const CancelOrder& args) const
{
    guard(*ledger, args.expectedRevision);
    const std::size_t position = unitAt(*ledger, args.unitId, args.expectedUnitRevision);
    const OrderUnit& unit = *ledger->units()[position];
    // Only a movable unit can be cancelled; cancelling only sets the flag, so the unit keeps its
    // schedule.
    if (!unit.canMove())
        fail(codes::ORDER_NOT_MOVABLE);
    std::vector<UnitPtr> units = ledger->units();
    units[position] = std::make_shared<const OrderUnit>(unit.change({.cancelled = true}));
    return next(*ledger, {.units = std::move(units)});
}

LedgerPtr OrderRules::restoreOrder(const LedgerPtr& ledger, const RestoreOrder& args) const
{
    guard(*ledger, args.expectedRevision);
    const std::size_t position = unitAt(*ledger, args.unitId, args.expectedUnitRevision);
    const OrderUnit& unit = *ledger->units()[position];
    // Restoring only clears the cancelled flag on the same schedule.
    if (!unit.cancelled())
        fail(codes::ORDER_NOT_CANCELLED);
    // The checks of booking it anew: a delivery of the current period that still takes orders,
    // a free place on it and a NIK the ledger can store.
    const Schedule& schedule = *ledger->schedule(unit.scheduleId());
    orderable(schedule, args.today);
    if (schedule.period() != ledger->currentPeriod())
        fail(codes::PERIOD_NOT_ORDERABLE);
    // A restore needs at least one free place on the unit's schedule.
    if (ledger->remaining(unit.scheduleId()) < 1)
        fail(codes::QUOTA_INSUFFICIENT);
    (void)normalizeNik(unit.nik());
    std::vector<UnitPtr> units = ledger->units();
    units[position] = std::make_shared<const OrderUnit>(unit.change({.cancelled = false}));
    return next(*ledger, {.units = std::move(units)});
}

std::vector<CustomerPtr> OrderRules::suggestCustomers(const Ledger& ledger, std::string_view query)
{
    // The match is a case-insensitive prefix of the trimmed query: "an" finds "Ana" and "ANDI" but
    // not "Diana". An empty or blank query returns nothing.
    const std::string needle = lowerText(trimmed(query));
    if (needle.empty())
        return {};
    std::vector<std::pair<std::string, CustomerPtr>> found;
    for (const CustomerPtr& customer : ledger.customers()) {
        std::string lower = lowerText(customer->name());
        if (lower.compare(0, needle.size(), needle) == 0)
            found.emplace_back(std::move(lower), customer);
    }
    // Results are sorted by lowered name; the stable sort keeps ledger order for equal names.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CustomerPtr> result;
    result.reserve(found.size());
    for (auto& entry : found)
        result.push_back(std::move(entry.second));
    return result;
}

} // namespace korvila
