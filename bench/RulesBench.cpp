// The rules on a large generated ledger (15,000 units) with a 20,000-entry stock journal and,
// for comparison, the same ledger with a 20-entry journal: the journal's length must not drive
// the cost of a rule. Each iteration runs the rule on a fresh copy of one prepared ledger, as
// the session hands a rule the ledger that the previous rule or the document reader made: new
// lists without lookup indexes and a journal that is the newest of its store. The copy is made
// outside the timed part; the clock is fixed after all of the ledger's history.
//
// Goal: each rule under 2 ms median; on the 20-entry journal at most 1.5x faster.

#include "domain/CylinderInventory.h"
#include "domain/OrderRules.h"
#include "domain/testing/LedgerGenerator.h"

#include <benchmark/benchmark.h>
#include <map>
#include <string>

namespace korvila {
namespace {

using namespace std::chrono;

// Fixed ids and clock: the rules' own cost, not the random source's.
struct Fixture
{
    std::uint64_t counter = 0;
    Instant clock{};
    OrderRules rules{[this] { return "bench-" + std::to_string(++counter); }, [this] { return clock; }};

    LedgerPtr base;       // the generated ledger in a fresh month with two big deliveries
    LedgerPtr withOrders; // plus 300 units on the first and 100 on the second of them
    Day orderDay{};       // the business day of the rules that take orders
    Day carryDay{};       // a day after the first delivery: its 300 units wait
    std::string first, second, receipt;
    std::string pickupUnit;
    std::vector<std::string> delivery; // the 100 units on the second delivery
};

Fixture& fixture(std::size_t journal)
{
    static std::map<std::size_t, std::unique_ptr<Fixture>> cache;
    auto& slot = cache[journal];
    if (slot)
        return *slot;
    slot = std::make_unique<Fixture>();
    Fixture& f = *slot;
    const LedgerPtr generated = testing::generateLedger({.seed = 42,
                                                         .customers = 3000,
                                                         .schedules = 500,
                                                         .units = 15000,
                                                         .journal = journal,
                                                         .deliverySourceFraction = 0.05});
    // The month after the generated ledger's last one.
    const year_month_day last{generated->schedules().back()->date()};
    const year_month next = year_month(last.year(), last.month()) + months(1);
    const Day day1 = sys_days(next / 1);
    f.orderDay = day1;
    f.carryDay = day1 + days(12);
    f.clock = Instant(day1 + days(25)) + hours(3);
    f.first = "bench-first";
    f.second = "bench-second";
    f.receipt = "bench-receipt";
    f.base = f.rules.createPeriod(generated, {.expectedRevision = generated->revision(),
                                              .today = day1,
                                              .schedules = {Schedule(f.first, day1 + days(9), 1000),
                                                            Schedule(f.second, day1 + days(19), 1000),
                                                            Schedule(f.receipt, day1 + days(4), 10)},
                                              .carryPrevious = false});
    std::vector<CustomerOrderDraft> drafts;
    for (int i = 0; i < 100; ++i)
        drafts.emplace_back(CustomerOrderDraft::Fields{.name = "PELANGGAN " + std::to_string(i),
                                                       .quantity = 3,
                                                       .paid = i % 2 == 0,
                                                       .deposited = i % 3 == 0});
    LedgerPtr l = f.rules.addBatch(
        f.base,
        {.expectedRevision = f.base->revision(), .today = day1, .scheduleId = f.first, .drafts = drafts});
    const std::size_t firstBatch = l->units().size() - 300;
    f.pickupUnit = l->units()[firstBatch + 1]->id();
    drafts.clear();
    for (int i = 0; i < 50; ++i)
        drafts.emplace_back(CustomerOrderDraft::Fields{
            .name = "PINDAH " + std::to_string(i), .quantity = 2, .deposited = true});
    l = f.rules.addBatch(
        l, {.expectedRevision = l->revision(), .today = day1, .scheduleId = f.second, .drafts = drafts});
    for (std::size_t i = l->units().size() - 100; i < l->units().size(); ++i)
        f.delivery.push_back(l->units()[i]->id());
    f.withOrders = l;
    return f;
}

// The same content in new lists and a journal store of its own (replayed), revision kept.
LedgerPtr fresh(const LedgerPtr& l)
{
    std::optional<CylinderInventory> inventory;
    if (l->inventory())
        inventory.emplace(l->inventory()->movements());
    return Ledger::create({.currentPeriod = l->currentPeriod(),
                           .customers = l->customers(),
                           .defaultQuota = l->defaultQuota(),
                           .inventory = std::move(inventory),
                           .revision = l->revision(),
                           .schedules = l->schedules(),
                           .units = l->units()});
}

// Runs `rule` on a fresh copy of `ledger` in each iteration, timing only the rule.
template <class Rule> void timeOnFresh(benchmark::State& state, const LedgerPtr& ledger, Rule rule)
{
    for (auto _ : state) {
        state.PauseTiming();
        LedgerPtr input = fresh(ledger);
        state.ResumeTiming();
        LedgerPtr result = rule(input);
        state.PauseTiming();
        if (result == input)
            state.SkipWithError("the rule changed nothing");
        result.reset();
        input.reset();
        state.ResumeTiming();
    }
}

std::vector<CustomerOrderDraft> tenUnits()
{
    std::vector<CustomerOrderDraft> drafts;
    for (int i = 0; i < 5; ++i)
        drafts.emplace_back(CustomerOrderDraft::Fields{
            .name = "BARU " + std::to_string(i), .quantity = 2, .paid = true, .deposited = i % 2 == 0});
    return drafts;
}

void addBatch(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const auto drafts = tenUnits();
    timeOnFresh(state, f.withOrders, [&](const LedgerPtr& l) {
        return f.rules.addBatch(l, {.expectedRevision = l->revision(),
                                    .today = f.orderDay,
                                    .scheduleId = f.first,
                                    .drafts = drafts});
    });
}

void confirmPickup(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const std::int64_t unitRevision = f.withOrders->unit(f.pickupUnit)->revision();
    timeOnFresh(state, f.withOrders, [&](const LedgerPtr& l) {
        return f.rules.confirmPickup(l, {.expectedRevision = l->revision(),
                                         .expectedUnitRevision = unitRevision,
                                         .today = f.carryDay,
                                         .unitId = f.pickupUnit});
    });
}

void carryWaiting(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    timeOnFresh(state, f.withOrders, [&](const LedgerPtr& l) {
        return f.rules.carryWaiting(l, {.expectedRevision = l->revision(), .today = f.carryDay});
    });
}

void rescheduleDelivery(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const Schedule moved("bench-moved", f.orderDay + days(22), 200);
    timeOnFresh(state, f.withOrders, [&](const LedgerPtr& l) {
        return f.rules.rescheduleDelivery(l, {.expectedRevision = l->revision(),
                                              .today = f.orderDay,
                                              .sourceScheduleId = f.second,
                                              .unitIds = f.delivery,
                                              .newSchedule = moved,
                                              .dateOnly = false});
    });
}

void receiveCylinders(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    timeOnFresh(state, f.withOrders, [&](const LedgerPtr& l) {
        return f.rules.receiveCylinders(l, {.expectedRevision = l->revision(), .scheduleId = f.receipt});
    });
}

// Arguments: the journal's length.
// A fixed number of iterations: each one also pays an untimed copy of the ledger.
#define RULES_BENCH(name) BENCHMARK(name)->Arg(20000)->Arg(20)->Iterations(40)->Unit(benchmark::kMicrosecond)

RULES_BENCH(addBatch);
RULES_BENCH(confirmPickup);
RULES_BENCH(carryWaiting);
RULES_BENCH(rescheduleDelivery);
RULES_BENCH(receiveCylinders);

} // namespace
} // namespace korvila

BENCHMARK_MAIN();
