// Speed of the ledger document and the cylinder journal on a ledger just under the document
// size cap (500 customers, 100 schedules, a 20,000-entry journal, a third of the units moved,
// a sixth picked up, as many units as fit).
//
//   ledger_bench                          Google Benchmark run (medians over repetitions), then
//                                         the first read in fresh processes
//   ledger_bench --first-read <file>      one read in this (fresh) process; prints milliseconds
//   KORVILA_BENCH_SHORT_IDS=1 ledger_bench  the same with short ids instead of UUIDs (more units)
//
// Goals on the development machine: reading >= 250 MB/s warm and within 4x of the bare parse,
// the first read in a fresh process < 150 ms, writing >= 400 MB/s, an append on a
// 20,000-entry journal within 2x of one on a 20-entry journal.
#include "domain/LedgerCodec.h"
#include "domain/testing/LedgerGenerator.h"

#include "json/Json.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <simdjson.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace korvila;

testing::GeneratorParams bigParams(std::size_t units)
{
    return {.seed = 2026,
            .customers = 500,
            .schedules = 100,
            .units = units,
            .journal = 20'000,
            .movedFraction = 1.0 / 3.0,
            .pickedUpFraction = 1.0 / 6.0,
            .depositedFraction = 0.2,
            .cancelledFraction = 0.03,
            .deliverySourceFraction = 0.05,
            // Short ids fit about 12,000 units under the cap; the product's own ids are UUIDs.
            .uuidIds = std::getenv("KORVILA_BENCH_SHORT_IDS") == nullptr};
}

// The size of the benchmark's big document: what a sealed envelope held before it was compressed,
// so figures stay comparable across versions.
constexpr std::size_t bigDocumentBytes = 8'388'608;

// The largest generated ledger (by units, in steps of 50) whose document stays under that size.
struct Big
{
    LedgerPtr ledger;
    std::string text;
};

const Big& big()
{
    static const Big b = [] {
        std::size_t lo = 1000, hi = 20'000;
        Big best;
        while (hi - lo > 50) {
            const std::size_t mid = (lo + hi) / 2;
            auto l = testing::generateLedger(bigParams(mid));
            std::string t = LedgerCodec::toDocument(*l);
            if (t.size() < bigDocumentBytes) {
                lo = mid;
                best = {l, std::move(t)};
            } else {
                hi = mid;
            }
        }
        return best;
    }();
    return b;
}

void describe(benchmark::State& state)
{
    const auto& b = big();
    state.counters["bytes"] = static_cast<double>(b.text.size());
    state.counters["units"] = static_cast<double>(b.ledger->units().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.text.size()));
}

void BM_ReadDocument(benchmark::State& state)
{
    const auto& text = big().text;
    for (auto _ : state) {
        auto l = LedgerCodec::fromDocument(text);
        benchmark::DoNotOptimize(l);
        // Releasing the ledger is not part of reading it.
        state.PauseTiming();
        l.reset();
        state.ResumeTiming();
    }
    describe(state);
}

// The session's read after opening an envelope: the text parsed as secret (the parser's buffers
// are wiped when the document goes, which is timed too), then decoded.
void BM_ReadDocumentSecret(benchmark::State& state)
{
    const auto& text = big().text;
    json::Limits limits;
    limits.maxBytes = LedgerCodec::maxDocumentBytes;
    for (auto _ : state) {
        LedgerPtr l;
        {
            const auto doc = json::Document::parseSecret(text, limits);
            l = LedgerCodec::fromDocument(doc.root());
            benchmark::DoNotOptimize(l);
        }
        state.PauseTiming();
        l.reset();
        state.ResumeTiming();
    }
    describe(state);
}

void BM_BareSimdjsonParse(benchmark::State& state)
{
    const auto& text = big().text;
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        benchmark::DoNotOptimize(doc);
        if (doc.error())
            state.SkipWithError("parse failed");
    }
    describe(state);
}

void BM_WriteDocument(benchmark::State& state)
{
    const auto& ledger = *big().ledger;
    for (auto _ : state) {
        auto text = LedgerCodec::toDocument(ledger);
        benchmark::DoNotOptimize(text);
    }
    describe(state);
}

// The session's seal path: the same text in a writer that wipes its old buffer as it grows and
// its text when it goes (sized like the codec's own estimate, as the session does).
void BM_WriteDocumentWiped(benchmark::State& state)
{
    const auto& ledger = *big().ledger;
    const std::size_t movements = ledger.inventory() ? ledger.inventory()->size() : 0;
    for (auto _ : state) {
        json::Writer w(json::Writer::Style::compact, json::Writer::Buffer::wiped);
        w.reserve(512 + ledger.customers().size() * 96 + ledger.schedules().size() * 96 +
                  ledger.units().size() * 640 + movements * 320);
        LedgerCodec::toDocument(ledger, w);
        benchmark::DoNotOptimize(w.text().data());
    }
    describe(state);
}

// One rule's worth of journal work on the newest inventory: append a deposit or a pickup of a
// deposited unit (claims change either way) and read the balance. Each inventory of the chain
// is the newest of its journal, as in a session; every 1000 appends the chain starts again from
// a fresh copy of the journal (built outside the timing) so its length stays near the argument.
void BM_AppendThenBalance(benchmark::State& state)
{
    const auto entries = static_cast<std::size_t>(state.range(0));
    const auto ledger = testing::generateLedger({.seed = 7,
                                                 .customers = 50,
                                                 .schedules = 10,
                                                 .units = entries == 20 ? std::size_t(40) : std::size_t(3000),
                                                 .journal = entries});
    const auto movements = ledger->inventory()->movements();
    std::optional<CylinderInventory> current;
    Instant at = movements.back()->at();
    std::size_t n = 0;
    std::int64_t sink = 0;
    for (auto _ : state) {
        if (n % 1000 == 0) {
            state.PauseTiming();
            current.emplace(movements);
            state.ResumeTiming();
        }
        const std::string unit = "bench-" + std::to_string(n / 2);
        at += std::chrono::seconds(1);
        CylinderMovement::Fields f{.id = "bench-m-" + std::to_string(n),
                                   .kind = "deposit",
                                   .reason = "Titipan tabung kosong",
                                   .at = at};
        if (n % 2 == 0) {
            f.customerEmpty = 1;
            f.claims.emplace_back(unit, false);
        } else {
            f.kind = "pickup";
            f.reason = "Pengambilan pesanan";
            f.ownFull = -1;
            f.ownEmpty = 1;
            f.customerEmpty = -1;
            f.claims.emplace_back(unit, std::nullopt);
        }
        current = current->append(CylinderMovement(std::move(f)));
        const CylinderBalance& b = current->balance();
        sink += b.ownFull() + b.claim(unit).value_or(true);
        ++n;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["journal"] = static_cast<double>(entries);
}

BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadDocumentSecret)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSimdjsonParse)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteDocumentWiped)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_AppendThenBalance)
    ->Arg(20)
    ->Arg(20'000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// One read in this process, which has read nothing before: prints the milliseconds.
int firstRead(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    auto l = LedgerCodec::fromDocument(text);
    const std::clock_t cpuEnd = std::clock();
    const auto end = std::chrono::steady_clock::now();
    // Wall time, then the process's CPU time (the machine may be shared).
    std::printf("%.3f %.3f\n", std::chrono::duration<double, std::milli>(end - start).count(),
                1000.0 * static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC);
    return l->units().empty() ? 1 : 0;
}

// Runs the first read in fresh processes and prints the median.
void firstReads(const char* self)
{
    const std::string path = "ledger_bench_document.json";
    {
        std::ofstream out(path, std::ios::binary);
        out << big().text;
    }
    std::vector<double> ms, cpu;
    for (int i = 0; i < 9; ++i) {
        const std::string cmd = std::string("\"") + self + "\" --first-read " + path;
        FILE* p = popen(cmd.c_str(), "r");
        double v = 0, c = 0;
        if (p && std::fscanf(p, "%lf %lf", &v, &c) == 2) {
            ms.push_back(v);
            cpu.push_back(c);
        }
        if (p)
            pclose(p);
    }
    std::remove(path.c_str());
    if (ms.empty()) {
        std::printf("first read in a fresh process: failed\n");
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf(
        "first read in a fresh process (%zu runs, %zu bytes): wall median %.1f ms (min %.1f, max %.1f), "
        "CPU median %.1f ms (min %.1f, max %.1f)\n",
        ms.size(), big().text.size(), ms[ms.size() / 2], ms.front(), ms.back(), cpu[cpu.size() / 2],
        cpu.front(), cpu.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--first-read")
        return firstRead(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    firstReads(argv[0]);
    return 0;
}
