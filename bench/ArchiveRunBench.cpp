// Closing the books through the ledger session against the real account service on loopback, on
// the simulated busy base of BusyBase.h (about 39,000 orders a year):
//
//   SavePickup/0       one pickup saved through LedgerSession::save at the end of month one
//   SavePickup/1       the same at the end of year five, the base having archived as it went
//   OpenArchivedMonth  SessionArchives::open of one archived busy month (read, open, decode)
//   ArchiveOneMonth    the whole archiving run of one month: cut, seal, write, confirm, live
//                      commit; counters: the GUI thread's CPU time and its share of the run
//
// Goals: SavePickup/1 at most 1.5 x SavePickup/0; OpenArchivedMonth within 300 ms;
// ArchiveOneMonth under 2 s with the GUI thread idle for most of it.
#include "BusyBase.h"
#include "ServiceBusiness.h"
#include "domain/OrderRules.h"
#include "domain/RuleViolation.h"
#include "session/BookCloser.h"
#include "session/LedgerRemote.h"
#include "session/LedgerSession.h"
#include "session/SessionArchives.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>

namespace {

using namespace korvila;
using namespace korvila::bench;
using namespace std::chrono;

korvila::testing::ServerProcess& server()
{
    static korvila::testing::ServerProcess s{korvila::testing::ServerProcess::Options{.rateLimits = false}};
    return s;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The busy base on the evening before `end`, with the business day `end`.
struct Base
{
    LedgerPtr ledger;
    Day today{};
};

Base busyBase(Day end)
{
    BusyBase base(2026);
    std::vector<YearRow> rows;
    base.run(end, rows);
    return {base.ledger(), end};
}

const Base& monthOne()
{
    static const Base b = busyBase(Day(2021y / February / 1));
    return b;
}

// The end of year five: November 2025 is closed and waits for its cut.
const Base& yearFive()
{
    static const Base b = busyBase(Day(2026y / January / 1));
    return b;
}

// A new business on the service holding `base` as its ledger, opened in a session whose clock
// stands at noon of the base's business day.
struct Opened
{
    ServiceBusiness business;
    LedgerSessionPtr session;
    Instant now;
};

Opened openWith(const Base& base)
{
    static int accounts = 0;
    Opened o;
    o.business = registerBusiness(server(), QStringLiteral("arsip%1@example.com").arg(++accounts));
    o.now = Instant(base.today) + hours(4);
    const Instant now = o.now;
    o.session = makeLedgerSession(
        *o.business.account, o.business.key, {},
        std::make_shared<NativeLedgerRemote>(o.business.client, o.business.businessId),
        QString::fromStdString(server().baseUrl()), o.business.businessId, [now] { return now; });
    const LedgerPtr content = base.ledger;
    const bool stored =
        awaitTask(o.session->refresh()) && awaitTask(o.session->save([content](const LedgerPtr& l) {
            return l->next({.inventory = content->inventory(),
                            .currentPeriod = content->currentPeriod(),
                            .customers = content->customers(),
                            .defaultQuota = content->defaultQuota(),
                            .schedules = content->schedules(),
                            .units = content->units()});
        }));
    if (!stored) {
        std::fprintf(stderr, "set-up failed: %s\n", o.session->errorCode().value_or("?").c_str());
        std::exit(1);
    }
    return o;
}

// Runs the archiving of the session's closed months; the CPU milliseconds of this (the GUI)
// thread and the wall milliseconds.
std::pair<double, double> archive(const LedgerSessionPtr& session)
{
    BookCloser closer(session, std::make_shared<SessionArchives>(session));
    const double cpu = threadCpuMs();
    const auto start = steady_clock::now();
    const bool done = awaitTask(closer.run());
    const double wall = duration<double, std::milli>(steady_clock::now() - start).count();
    if (!done || closer.lastOutcome()->months == 0) {
        std::fprintf(stderr, "archiving failed: %s\n", closer.lastOutcome()->code.c_str());
        std::exit(1);
    }
    return {threadCpuMs() - cpu, wall};
}

void SavePickup(benchmark::State& state)
{
    const Base& base = state.range(0) == 0 ? monthOne() : yearFive();
    Opened o = openWith(base);
    if (state.range(0) == 1)
        archive(o.session); // the year-five base archives its last closed month first
    const Instant now = o.now;
    const OrderRules rules(newKorvilaId, [now] { return now; });
    std::vector<std::string> open;
    for (const UnitPtr& u : o.session->ledger()->units())
        if (!u->pickedUp() && !u->cancelled())
            open.push_back(u->id());
    std::size_t next = 0;
    for (auto _ : state) {
        bool saved = false;
        while (!saved && next < open.size()) {
            const std::string id = open[next++];
            saved = awaitTask(o.session->save([&rules, id, now](const LedgerPtr& l) {
                return rules.confirmPickup(l, {.expectedRevision = l->revision(),
                                               .expectedUnitRevision = l->unit(id)->revision(),
                                               .today = businessDay(now),
                                               .unitId = id});
            }));
        }
        if (!saved) {
            state.SkipWithError(o.session->errorCode().value_or("no pickup left").c_str());
            break;
        }
    }
    state.counters["live_units"] = static_cast<double>(o.session->ledger()->units().size());
    state.counters["sealed_bytes"] = static_cast<double>(o.session->sealedBytes());
}

void OpenArchivedMonth(benchmark::State& state)
{
    static const Opened o = [] {
        Opened opened = openWith(yearFive());
        archive(opened.session);
        return opened;
    }();
    std::size_t units = 0;
    for (auto _ : state) {
        SessionArchives archives(o.session);
        const ArchiveRead read = awaitTask(archives.open("2025_11"));
        if (!read.ledger) {
            state.SkipWithError(read.code.c_str());
            break;
        }
        units = read.ledger->units().size();
    }
    state.counters["archived_units"] = static_cast<double>(units);
}

void ArchiveOneMonth(benchmark::State& state)
{
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Opened o = openWith(yearFive());
        state.ResumeTiming();
        const auto [c, w] = archive(o.session);
        cpu += c;
        wall += w;
        state.SetIterationTime(w / 1e3);
    }
    state.counters["gui_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["gui_cpu_share"] = wall > 0 ? cpu / wall : 0;
}

} // namespace

BENCHMARK(SavePickup)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(OpenArchivedMonth)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->UseRealTime();
BENCHMARK(ArchiveOneMonth)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseManualTime();

BENCHMARK_MAIN();
