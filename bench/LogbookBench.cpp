// Logbook output speed: the PDF of a 15-line and a 300-line (20-page) logbook, and the CSV and
// JSON exports of a ledger with 15,000 units. Goals: 20-page PDF under 300 ms, each export
// under 200 ms. Run with QT_QPA_PLATFORM=offscreen; the 20-page file size is reported as a counter.

#include "domain/testing/LedgerGenerator.h"
#include "logbook/LogbookExport.h"
#include "logbook/LogbookPdf.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

using namespace korvila;

namespace {

const Day firstDay = Day(std::chrono::year(2026) / std::chrono::January / std::chrono::day(5));

// `units` units over `schedules` weekly schedules; a third moved once or twice, a fifth picked
// up, half with a NIK, a few cancelled.
LedgerPtr ledgerWith(int schedules, int units, std::int64_t quota)
{
    Ledger::Init init;
    init.currentPeriod = "2026_01";
    for (int s = 0; s < schedules; ++s)
        init.schedules.push_back(std::make_shared<const Schedule>(
            "s" + std::to_string(s), firstDay + std::chrono::days(7 * s), quota));
    for (int i = 0; i < units; ++i) {
        const std::string id = "u" + std::to_string(i);
        const int s = i % schedules;
        const Instant ordered = Instant(firstDay) + std::chrono::minutes(i);
        OrderUnit::Fields f;
        f.id = id;
        f.customerId = "c" + std::to_string(i % 2000);
        f.customerName = "Pembeli Nomor " + std::to_string(i % 2000);
        f.displayName = f.customerName;
        f.batchId = "b" + std::to_string(i / 3);
        if (i % 2 == 0)
            f.nik = "3201" + std::to_string(100000000000LL + i).substr(0, 12);
        f.orderedAt = ordered;
        f.originalScheduleId = "s" + std::to_string(s);
        f.scheduleId = f.originalScheduleId;
        const int moves = i % 3 == 0 ? 1 + (i % 2) : 0;
        for (int m = 0; m < moves && s + m + 1 < schedules; ++m) {
            const std::string to = "s" + std::to_string(s + m + 1);
            f.transfers.emplace_back(f.scheduleId, to, ordered + std::chrono::hours(1 + m),
                                     TransferKind::carry);
            f.scheduleId = to;
        }
        f.pickedUp = i % 5 == 0;
        f.paid = f.pickedUp || i % 4 != 3;
        f.deposited = i % 6 == 0;
        f.cancelled = !f.pickedUp && i % 37 == 0;
        if (f.pickedUp) {
            f.pickedUpAt = ordered + std::chrono::hours(5);
            if (!f.transfers.empty())
                f.pickupAllocationScheduleId = f.scheduleId;
        }
        init.units.push_back(std::make_shared<const OrderUnit>(std::move(f)));
    }
    for (int c = 0; c < std::min(units, 2000); ++c)
        init.customers.push_back(
            std::make_shared<const Customer>("c" + std::to_string(c), "Pembeli Nomor " + std::to_string(c)));
    return Ledger::create(std::move(init));
}

void buildPdf(benchmark::State& state)
{
    const auto lines = static_cast<int>(state.range(0));
    const LedgerPtr ledger = ledgerWith(1, lines, lines);
    const LogbookDocument document(PrintIdentity("Pangkalan Sumber Rejeki", "REG-0042/2026",
                                                 "Jl. Melati No. 12, Sukamaju", "PT Agen Gas"),
                                   ledger, ledger->schedules()[0]);
    const QByteArray bold = LogbookPdf::boldFontAsset();
    const QByteArray regular = LogbookPdf::regularFontAsset();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray pdf = LogbookPdf::build(document, bold, regular);
        size = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["pages"] = static_cast<double>(document.pageCount());
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(buildPdf)->Arg(15)->Arg(300)->Unit(benchmark::kMillisecond)->MinTime(2.0);

const LedgerPtr& large()
{
    static const LedgerPtr ledger = [] {
        testing::GeneratorParams params;
        params.seed = 15000;
        params.customers = 2000;
        params.schedules = 60;
        params.units = 15000;
        params.journal = 5000;
        return testing::generateLedger(params);
    }();
    return ledger;
}

void ordersCsv(benchmark::State& state)
{
    const LedgerPtr& ledger = large();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string csv = exportOrdersCsv(*ledger);
        bytes = csv.size();
        benchmark::DoNotOptimize(csv.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ordersCsv)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void ledgerJson(benchmark::State& state)
{
    const LedgerPtr& ledger = large();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string json = exportLedgerJson(*ledger);
        bytes = json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ledgerJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
