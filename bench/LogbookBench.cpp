// Logbook output speed: the PDF of a 15-line and a 300-line (20-page) logbook, and the CSV and
// JSON exports of a ledger with 15,000 units. Goals: 20-page PDF under 300 ms, each export
// under 200 ms. Run with QT_QPA_PLATFORM=offscreen; the 20-page file size is reported as a counter.
// Also the print page's archived-month path: choosing a busy archived month (3,300 units) until
// its logbook is ready to print, beside a live ledger of 6,600 units.

#include "domain/testing/LedgerGenerator.h"
#include "logbook/LogbookExport.h"
#include "logbook/LogbookPage.h"
#include "logbook/LogbookPdf.h"
#include "testing/FakeFileSaveDialog.h"
#include "testing/FakePrintService.h"
#include "testing/MemoryLedgerArchives.h"
#include "testing/MemorySecureStore.h"

#include <QApplication>
#include <QComboBox>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <string>

using namespace korvila;

namespace {

// Each ledgerWith schedule is placed 7 days after the previous one, starting from this day; each
// order is stamped this day plus i minutes.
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
        // Units go round-robin over the schedules: with 9 schedules, unit u10 lands on s1.
        const int s = i % schedules;
        const Instant ordered = Instant(firstDay) + std::chrono::minutes(i);
        OrderUnit::Fields f;
        f.id = id;
        f.customerId = "c" + std::to_string(i % 2000);
        f.customerName = "Pembeli Nomor " + std::to_string(i % 2000);
        f.displayName = f.customerName;
        // Three consecutive units share a batch: u0, u1 and u2 are in b0.
        f.batchId = "b" + std::to_string(i / 3);
        // Even-indexed units get a NIK of "3201" and the 12 digits of 100000000000 + i; for i = 4
        // that gives 3201100000000004.
        if (i % 2 == 0)
            f.nik = "3201" + std::to_string(100000000000LL + i).substr(0, 12);
        f.orderedAt = ordered;
        f.originalScheduleId = "s" + std::to_string(s);
        f.scheduleId = f.originalScheduleId;
        // Only every third unit moves: once when i is even (i = 0) and twice when i is odd (i =
        // 3).
        const int moves = i % 3 == 0 ? 1 + (i % 2) : 0;
        // A unit never moves past the last schedule, so units on the last schedule stay put. With
        // one schedule, as in buildPdf, no unit moves.
        for (int m = 0; m < moves && s + m + 1 < schedules; ++m) {
            const std::string to = "s" + std::to_string(s + m + 1);
            f.transfers.emplace_back(f.scheduleId, to, ordered + std::chrono::hours(1 + m),
                                     TransferKind::carry);
            f.scheduleId = to;
        }
        // Every fifth unit is picked up. Any unit not picked up is unpaid when i % 4 == 3. It is
        // cancelled only when i % 37 == 0, so u0 (picked up) stays active and u37 is cancelled.
        f.pickedUp = i % 5 == 0;
        f.paid = f.pickedUp || i % 4 != 3;
        f.deposited = i % 6 == 0;
        f.cancelled = !f.pickedUp && i % 37 == 0;
        if (f.pickedUp) {
            f.pickedUpAt = ordered + std::chrono::hours(5);
            // Only picked-up units that were moved record an allocation schedule: the schedule
            // they ended on.
            if (!f.transfers.empty())
                f.pickupAllocationScheduleId = f.scheduleId;
        }
        init.units.push_back(std::make_shared<const OrderUnit>(std::move(f)));
    }
    // Customers c0 up to c1999 (fewer for small ledgers) match the i % 2000 customer ids, so every
    // unit's customer exists.
    for (int c = 0; c < std::min(units, 2000); ++c)
        init.customers.push_back(
            std::make_shared<const Customer>("c" + std::to_string(c), "Pembeli Nomor " + std::to_string(c)));
    return Ledger::create(std::move(init));
}

void buildPdf(benchmark::State& state)
{
    const auto lines = static_cast<int>(state.range(0));
    // One schedule with a quota equal to the line count puts every unit on one logbook: 15 or 300
    // lines.
    const LedgerPtr ledger = ledgerWith(1, lines, lines);
    const LogbookDocument document(PrintIdentity("Pangkalan Sumber Rejeki", "REG-0042/2026",
                                                 "Jl. Melati No. 12, Sukamaju", "PT Agen Gas"),
                                   ledger, ledger->schedules()[0]);
    // Both fonts are loaded before the loop, so only the building of the PDF is timed.
    const QByteArray bold = LogbookPdf::boldFontAsset();
    const QByteArray regular = LogbookPdf::regularFontAsset();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray pdf = LogbookPdf::build(document, bold, regular);
        size = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    // Reported from the last iteration, after timing ends.
    state.counters["pages"] = static_cast<double>(document.pageCount());
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(buildPdf)->Arg(15)->Arg(300)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The ledger is generated once, on the first call (before the ordersCsv loop), and is shared by
// both export benchmarks.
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

// A busy archived month: December 2025, five deliveries a week of 150 cylinders, every order picked
// up (3,300 units on 22 deliveries), as closing the books leaves it.
LedgerPtr busyArchivedMonth()
{
    Ledger::Init init;
    init.currentPeriod = "2025_12";
    init.revision = 1;
    const Day first = Day(std::chrono::year(2025) / std::chrono::December / std::chrono::day(1));
    // `d` counts calendar days and `made` counts schedules. Saturdays and Sundays (ISO 6 and 7)
    // are skipped until 22 schedules exist.
    for (int d = 0, made = 0; made < 22; ++d) {
        const Day date = first + std::chrono::days(d);
        if (std::chrono::weekday(date).iso_encoding() > 5)
            continue;
        init.schedules.push_back(std::make_shared<const Schedule>("dec" + std::to_string(made++), date, 150));
    }
    for (int i = 0; i < 3300; ++i) {
        // 150 units per schedule: 3300 / 150 = 22, so indexes 0 to 21 match the 22 schedules
        // exactly.
        const SchedulePtr& schedule = init.schedules[static_cast<std::size_t>(i / 150)];
        OrderUnit::Fields f;
        f.id = "x" + std::to_string(i);
        f.customerId = "c" + std::to_string(i % 2000);
        f.customerName = "Pembeli Nomor " + std::to_string(i % 2000);
        f.displayName = f.customerName;
        f.batchId = "xb" + std::to_string(i);
        // Each order is placed the day before its delivery, offset by i seconds so no two share an
        // instant.
        f.orderedAt = Instant(schedule->date()) - std::chrono::hours(24) + std::chrono::seconds(i);
        f.scheduleId = f.originalScheduleId = schedule->id();
        f.paid = f.pickedUp = true;
        f.pickedUpAt = Instant(schedule->date()) + std::chrono::hours(2);
        init.units.push_back(std::make_shared<const OrderUnit>(std::move(f)));
    }
    for (int c = 0; c < 2000; ++c)
        init.customers.push_back(
            std::make_shared<const Customer>("c" + std::to_string(c), "Pembeli Nomor " + std::to_string(c)));
    return Ledger::create(std::move(init));
}

// Pumps the Qt event loop in slices of up to 5 ms until `done` holds, because the page loads and
// answers through queued events. Returns false after 30 s.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// From choosing the archived month in the drop-down (the archive answered from memory, as after
// its first download) until the page shows the page count of its latest delivery.
void openArchivedMonth(benchmark::State& state)
{
    // The archive answers from memory, so no download time enters the measurement.
    auto archives = std::make_shared<test::MemoryLedgerArchives>();
    archives->add("2025_12", busyArchivedMonth());
    // The live ledger has 9 schedules of quota 750 (6600 units), beside the archived month.
    auto source = std::make_shared<LogbookSource>(
        LogbookSource::Account{QStringLiteral("https://korvila.example"), QStringLiteral("biz"),
                               QStringLiteral("Usaha")},
        ledgerWith(9, 6600, 750), archives);
    auto output = std::make_shared<NativeLogbookOutput>(std::make_shared<FakeFileSaveDialog>(),
                                                        std::make_shared<FakePrintService>());
    LogbookPage page(source, std::make_shared<MemorySecureStore>(), output);
    auto* choice = page.findChild<QComboBox*>(QStringLiteral("print-schedule"));
    // The check expects ten entries; the loop below treats index 9 as the archived month.
    if (!waitFor([&] { return !page.isLoading() && choice->count() == 10; })) {
        state.SkipWithError("the archived month was not offered");
        return;
    }
    for (auto _ : state) {
        // Each iteration first goes back to index 0, so choosing index 9 is a real change.
        // `activated` is emitted by hand because setCurrentIndex emits only currentIndexChanged.
        choice->setCurrentIndex(0);
        Q_EMIT choice->activated(0);
        // The clock starts after the reset, so only opening the archived month is measured.
        const auto start = std::chrono::steady_clock::now();
        choice->setCurrentIndex(9);
        Q_EMIT choice->activated(9);
        if (!waitFor([&] { return page.selectedArchiveScheduleId().has_value(); })) {
            state.SkipWithError("the archived month did not open");
            return;
        }
        // UseManualTime makes this elapsed time the reported iteration time.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Matches the unit count built by busyArchivedMonth.
    state.counters["archivedUnits"] = 3300;
}
BENCHMARK(openArchivedMonth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // The QApplication must exist before LogbookPage builds widgets, and it is given argv before
    // benchmark::Initialize reads it.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
