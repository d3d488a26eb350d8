// Five years of a busy base that closes its books every month: five deliveries a week with a
// quota of 150, every order picked up (one in a hundred only after a carry to the next delivery),
// one in five with a deposited empty, the stock journal open (about 195,000 orders, 235,000
// journal entries). On the first day of each month every closed month is cut off into its
// archive. Prints per year what the live ledger holds and weighs, what references keep live, and
// the time of one cut; then measures one cut and the seal of the live document in year five.
//
//   BM_CutOneMonth        splitForArchive of the last month on the year-five ledger
//   BM_SealLiveYearFive   the live document of year five: encode + compress + seal
#include "BusyBase.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace korvila;
using namespace korvila::bench;
using namespace std::chrono;

struct FiveYears
{
    LedgerPtr beforeLastCut; // year five, on the day of its last monthly cut
    std::string period;
    Day today{};
};

const FiveYears& fiveYears()
{
    static const FiveYears y = [] {
        BusyBase base(2026);
        std::vector<YearRow> rows;
        base.run(Day(year(2026) / January / 1), rows);
        std::printf("year  live_units  live_schedules  journal_entries  kept_units  kept_schedules  "
                    "doc_bytes  zstd_bytes  sealed_bytes  slowest_cut_ms  archived_units\n");
        std::size_t archived = 0;
        for (const YearRow& r : rows) {
            archived += r.archivedUnits;
            std::printf("%4d  %10zu  %14zu  %15zu  %10zu  %14zu  %9zu  %10zu  %12zu  %14.1f  %14zu\n", r.year,
                        r.units, r.schedules, r.entries, r.keptUnits, r.keptSchedules, r.documentBytes,
                        r.compressedBytes, r.sealed, r.slowestCutMs, archived);
        }
        std::fflush(stdout);
        // The ledger at the end of 2025, before the cut of 1 January 2026 closes November.
        return FiveYears{base.ledger(), "2025_11", Day(year(2026) / January / 1)};
    }();
    return y;
}

void BM_CutOneMonth(benchmark::State& state)
{
    const FiveYears& y = fiveYears();
    std::size_t archived = 0;
    for (auto _ : state) {
        const ArchiveCut cut =
            BookClosing::splitForArchive(*y.beforeLastCut, y.beforeLastCut->revision(), y.period, y.today);
        archived = cut.archivedUnits;
        benchmark::DoNotOptimize(cut.live);
    }
    state.counters["archived_units"] = static_cast<double>(archived);
    state.counters["live_units_before"] = static_cast<double>(y.beforeLastCut->units().size());
}

void BM_SealLiveYearFive(benchmark::State& state)
{
    const FiveYears& y = fiveYears();
    const ArchiveCut cut =
        BookClosing::splitForArchive(*y.beforeLastCut, y.beforeLastCut->revision(), y.period, y.today);
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = LedgerCodec::toDocument(*cut.live);
        size = sealedBytes(text);
    }
    state.counters["sealed_bytes"] = static_cast<double>(size);
}

} // namespace

void timed(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_CutOneMonth)->Apply(timed);
BENCHMARK(BM_SealLiveYearFive)->Apply(timed);

BENCHMARK_MAIN();
