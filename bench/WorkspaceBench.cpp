// The workspace page with a 15,000-unit ledger and 300 (or, as a stress case, 3,000) orders on the
// delivery it shows:
// - PickupToRepaint: the session reports one more pickup; time until the page has rebuilt and
//   repainted (the commit itself is not timed).
// - TabSwitch: a tab change until it is painted, with the tab up to date (steady) or left
//   stale by a change made while another tab was shown.
// - ClearSearch: the search field emptied after a search that left one order, until painted.
// - ScrollStep: the today list scrolled by half a screen, until painted.
// - FirstPaint: a new page over a session whose ledger is open, until it is first painted.
// Offscreen; medians over repetitions. The second argument of each benchmark is the number of
// orders on the shown delivery.
// `workspace_bench --memory` measures the application alone: a child process opens the sealed
// ledger in a session, shows the workspace and prints its resident memory (the generator runs in
// the parent only).

#include "account/AccountFailure.h"
#include "domain/Ids.h"
#include "domain/LedgerCodec.h"
#include "domain/OrderRules.h"
#include "domain/testing/LedgerGenerator.h"
#include "session/LedgerRemote.h"
#include "session/LedgerSession.h"
#include "session/MemoryArchives.h"
#include "support/RunTask.h"
#include "testing/MemoryLedgerArchives.h"
#include "testing/MemorySecureStore.h"
#include "ui/KorvilaTheme.h"
#include "ui/KorvilaWindow.h"
#include "ui/Navigator.h"
#include "vault/VaultCipher.h"
#include "workspace/HistoryTab.h"
#include "workspace/WorkspacePage.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

using namespace korvila;
using namespace std::chrono;

namespace {

// The ledger endpoint in memory: one stored revision, commits with optimistic revisions, and the
// monthly archives.
class MemoryRemote : public LedgerRemote
{
public:
    explicit MemoryRemote(QString businessId) : businessId_(std::move(businessId)) {}
    void store(std::int64_t revision, std::string envelope)
    {
        revision_ = revision;
        envelope_ = std::move(envelope);
    }
    QCoro::Task<ResponseBody> read() override
    {
        co_return ResponseBody::parseObject("{\"revision\":" + std::to_string(revision_) +
                                            ",\"envelope\":" + envelope_ + "}");
    }
    QCoro::Task<ResponseBody> commit(QString, std::int64_t expectedRevision,
                                     std::string envelopeJson) override
    {
        if (expectedRevision != revision_) {
            throw AccountFailure("REVISION_CONFLICT");
        }
        store(expectedRevision + 1, std::move(envelopeJson));
        co_return ResponseBody::parseObject("{\"revision\":" + std::to_string(revision_) + "}");
    }
    QCoro::Task<BusinessAccount> account() override
    {
        co_return BusinessAccount(businessId_, QStringLiteral("Pangkalan Uji"), true);
    }
    QCoro::Task<ResponseBody> listArchives() override { co_return archives_.list(); }
    QCoro::Task<ResponseBody> readArchive(QString month) override { co_return archives_.read(month); }
    QCoro::Task<ResponseBody> writeArchive(QString month, std::string envelopeJson) override
    {
        co_return archives_.write(month, envelopeJson);
    }

private:
    QString businessId_;
    test::MemoryArchives archives_{businessId_};
    std::int64_t revision_ = 0;
    std::string envelope_;
};

std::string sealLedger(const Ledger& ledger, const SecretBytes& key, const std::string& tenant)
{
    const VaultBinding binding(tenant, "business-ledger", ledger.revision(), 1);
    return VaultCipher().sealDocumentText(LedgerCodec::toDocument(ledger), binding, key).toJson();
}

struct World
{
    std::shared_ptr<MemoryRemote> remote;
    LedgerSessionPtr session;
    KorvilaWindow* window = nullptr;
    WorkspacePage* page = nullptr;
    std::vector<std::string> waiting;
    std::size_t next = 0;
};

Day may(int day)
{
    return std::chrono::year(2025) / 5 / std::chrono::day(unsigned(day));
}

// Runs the event loop until the session is idle with a ledger. Waits for events rather than
// spinning: the session decrypts and decodes on worker threads, and a loop that only counts
// turns ends long before them and leaves the session busy for the next save.
void settle(const LedgerSessionPtr& session)
{
    QDeadlineTimer deadline(std::chrono::seconds(120));
    while ((session->busy() || !session->ledger()) && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    QApplication::processEvents();
}

// Why a save reported failure: the session's code, or the state that refused to start it.
std::string saveFailure(const LedgerSession& session)
{
    if (session.errorCode()) {
        return "save failed: " + *session.errorCode();
    }
    if (session.closed()) {
        return "save failed: session closed";
    }
    if (session.busy()) {
        return "save failed: session busy";
    }
    return "save failed: no code";
}

// 15,000 units: history from the generator (schedules every 3 days into May 2025), then a
// delivery on 20 May with `orders` orders, shown as today's; sealed as the server keeps it.
struct SealedLedger
{
    std::string envelope;
    std::int64_t revision = 0;
    std::vector<std::string> waiting;
};

SealedLedger sealedLedger(int orders, const SecretBytes& key, const std::string& business)
{
    LedgerPtr ledger = testing::generateLedger({.seed = 11,
                                                .customers = 3000,
                                                .schedules = 40,
                                                .units = std::size_t(15000 - orders),
                                                .nikFraction = 0.3,
                                                .uuidIds = false,
                                                .revision = 1});
    OrderRules rules(newKorvilaId, [] { return Instant(may(10)) + hours(1); });
    ledger = rules.addSchedules(ledger, {.expectedRevision = ledger->revision(),
                                         .today = may(10),
                                         .schedules = {Schedule("today", may(20), orders)}});
    std::vector<CustomerOrderDraft> drafts;
    for (int i = 0; i < orders; ++i) {
        drafts.emplace_back(CustomerOrderDraft::Fields{.name = "PELANGGAN " + std::to_string(i)});
    }
    ledger = rules.addBatch(
        ledger,
        {.expectedRevision = ledger->revision(), .today = may(10), .scheduleId = "today", .drafts = drafts});
    SealedLedger sealed;
    for (const auto& unit : ledger->units()) {
        if (unit->scheduleId() == "today") {
            sealed.waiting.push_back(unit->id());
        }
    }
    sealed.revision = ledger->revision();
    sealed.envelope = sealLedger(*ledger, key, business);
    return sealed;
}

const QString business = QStringLiteral("bench-business");

LedgerSessionPtr openSession(const std::shared_ptr<MemoryRemote>& remote, const SecretBytes& key)
{
    return makeLedgerSession(BusinessAccount(business, QStringLiteral("Pangkalan Uji"), true), key, {},
                             remote, QStringLiteral("https://korvila.example/"), business,
                             [] { return Instant(may(20)) + hours(2); });
}

WorkspaceOptions benchOptions()
{
    WorkspaceOptions options;
    options.store = std::make_shared<MemorySecureStore>();
    options.carryInterval = hours(1);
    return options;
}

KorvilaWindow* benchWindow()
{
    auto* window = new KorvilaWindow;
    window->navigator()->push(new QWidget);
    window->resize(1100, 900);
    window->show();
    return window;
}

World& world(int orders)
{
    static std::map<int, World*> worlds;
    World*& w = worlds[orders];
    if (w) {
        return *w;
    }
    w = new World;
    const SecretBytes key = VaultCipher().newDataKey();
    SealedLedger sealed = sealedLedger(orders, key, business.toStdString());
    w->waiting = std::move(sealed.waiting);
    w->remote = std::make_shared<MemoryRemote>(business);
    w->remote->store(sealed.revision, std::move(sealed.envelope));
    w->session = openSession(w->remote, key);
    w->window = benchWindow();
    w->page = new WorkspacePage(w->session, benchOptions());
    w->window->navigator()->push(w->page);
    settle(w->session);
    return *w;
}

} // namespace

static void PickupToRepaint(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    w.page->setCurrentTab(WorkspacePage::today);
    settle(w.session);
    const OrderRules rules(newKorvilaId, w.session->clock());
    const Day today = w.session->today();
    for (auto _ : state) {
        state.PauseTiming();
        if (w.next >= w.waiting.size()) {
            state.SkipWithError("no waiting order left");
            break;
        }
        const std::string unitId = w.waiting[w.next++];
        {
            // The commit runs unobserved; the timed part starts with the session's report.
            const QSignalBlocker quiet(w.session.get());
            const bool saved = test::runTask(w.session->save([&rules, today, unitId](const LedgerPtr& l) {
                return rules.confirmPickup(l, {.expectedRevision = l->revision(),
                                               .expectedUnitRevision = l->unit(unitId)->revision(),
                                               .today = today,
                                               .unitId = unitId});
            }));
            if (!saved) {
                state.SkipWithError(saveFailure(*w.session).c_str());
                break;
            }
        }
        state.ResumeTiming();
        Q_EMIT w.session->changed();
        QApplication::processEvents();
        w.window->repaint();
    }
}
BENCHMARK(PickupToRepaint)
    ->ArgName("orders")
    ->Arg(300)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void TabSwitch(benchmark::State& state)
{
    World& w = world(int(state.range(1)));
    const bool stale = state.range(0) == 1;
    int tab = WorkspacePage::today;
    for (auto _ : state) {
        state.PauseTiming();
        const int nextTab = (tab + 1) % 4;
        if (stale) {
            // A session report while another tab is shown leaves the next tab to rebuild.
            Q_EMIT w.session->changed();
            QApplication::processEvents();
        }
        state.ResumeTiming();
        w.page->setCurrentTab(nextTab);
        QApplication::processEvents();
        w.window->repaint();
        tab = nextTab;
    }
    w.page->setCurrentTab(WorkspacePage::today);
    settle(w.session);
}
BENCHMARK(TabSwitch)
    ->ArgNames({"stale", "orders"})
    ->ArgsProduct({{0, 1}, {300, 3000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The search field cleared after a search that left one order: the list comes back, painted.
static void ClearSearch(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    w.page->setCurrentTab(WorkspacePage::today);
    settle(w.session);
    for (auto _ : state) {
        state.PauseTiming();
        w.page->setSearchText(QStringLiteral("PELANGGAN 12"));
        QApplication::processEvents();
        w.window->repaint();
        state.ResumeTiming();
        w.page->setSearchText({});
        QApplication::processEvents();
        w.window->repaint();
    }
}
BENCHMARK(ClearSearch)
    ->ArgName("orders")
    ->Arg(300)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Scrolling the today list by half a screen at a time, each step painted (new rows come into view).
static void ScrollStep(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    w.page->setCurrentTab(WorkspacePage::today);
    settle(w.session);
    auto* scroll = w.page->findChild<QScrollArea*>(QStringLiteral("workspace-scroll"));
    QScrollBar* bar = scroll->verticalScrollBar();
    for (auto _ : state) {
        state.PauseTiming();
        if (bar->value() >= bar->maximum()) {
            bar->setValue(0);
            QApplication::processEvents();
        }
        state.ResumeTiming();
        bar->setValue(bar->value() + scroll->viewport()->height() / 2);
        QApplication::processEvents();
        w.window->repaint();
    }
    bar->setValue(0);
}
BENCHMARK(ScrollStep)
    ->ArgName("orders")
    ->Arg(300)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

static void FirstPaint(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* window = benchWindow();
        QApplication::processEvents();
        state.ResumeTiming();
        auto* page = new WorkspacePage(w.session, benchOptions());
        window->navigator()->push(page);
        QApplication::processEvents();
        window->repaint();
        state.PauseTiming();
        // The page's own refresh runs untimed; the next page opens over an idle session.
        settle(w.session);
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstPaint)
    ->ArgName("orders")
    ->Arg(300)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

namespace {

// Resident memory now and at its peak, from the kernel's account of this process.
std::pair<long, long> residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    long now = -1, peak = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                now = line.mid(6).trimmed().split(' ').value(0).toLong();
            } else if (line.startsWith("VmHWM:")) {
                peak = line.mid(6).trimmed().split(' ').value(0).toLong();
            }
        }
    }
    return {now, peak};
}

// The child of --memory: the sealed ledger from a file, a session that opens it, the workspace
// shown in a window; nothing of the generator is in this process.
int memoryChild(const QString& path, int orders)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    // The throw-away data key comes through a pipe, never through the file.
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return 1;
    }
    const QByteArray keyText = input.readLine().trimmed();
    const std::int64_t revision = file.readLine().trimmed().toLongLong();
    const QByteArray envelope = file.readAll();
    file.close();
    const QByteArray rawKey = QByteArray::fromHex(keyText);
    const SecretBytes key(
        std::span(reinterpret_cast<const std::uint8_t*>(rawKey.constData()), std::size_t(rawKey.size())));
    auto remote = std::make_shared<MemoryRemote>(business);
    remote->store(revision, envelope.toStdString());
    LedgerSessionPtr session = openSession(remote, key);
    KorvilaWindow* window = benchWindow();
    auto* page = new WorkspacePage(session, benchOptions());
    window->navigator()->push(page);
    settle(session);
    page->rebuildNow();
    window->repaint();
    QApplication::processEvents();
    const auto [now, peak] = residentKiB();
    std::printf("memory: %d orders on the shown delivery, %zu units: resident %.1f MB, peak %.1f MB\n",
                orders, session->ledger()->units().size(), double(now) / 1024.0, double(peak) / 1024.0);
    delete window;
    return 0;
}

int memoryParent(const char* self)
{
    for (const int orders : {300, 3000}) {
        QTemporaryFile file;
        if (!file.open()) {
            return 1;
        }
        const SecretBytes key = VaultCipher().newDataKey();
        const SealedLedger sealed = sealedLedger(orders, key, business.toStdString());
        file.write(QByteArray::number(qlonglong(sealed.revision)) + "\n");
        file.write(QByteArray::fromStdString(sealed.envelope));
        file.flush();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(self),
                    {QStringLiteral("--memory-child"), file.fileName(), QString::number(orders)});
        const auto bytes = key.bytes();
        child.write(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex() +
                    "\n");
        child.closeWriteChannel();
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            return 1;
        }
    }
    return 0;
}

} // namespace

// ---- history and recap ------------------------------------------------------------------------
// HistoryRecapSwitch: from the today tab to the history (tab 1) or recap (tab 2) tab until it is
// painted, after a session report without a new revision (change 0) or after a new revision
// saved while the today tab was shown (change 1).
// ArchiveOpen: on the history tab of a new page, an archived busy month (21 weekday deliveries of
// 157 orders, all picked up: 3,297 units) chosen in the picker until its cards are painted, read
// through the in-memory archives (the service's read and decryption are not in this figure);
// with `card` 1 the busiest card is opened as well.

namespace {

// March 2024 as its archive holds it: a delivery every weekday with a quota of 157, every order
// picked up and paid.
LedgerPtr busyArchivedMonth()
{
    std::vector<SchedulePtr> schedules;
    std::vector<CustomerPtr> customers;
    std::vector<UnitPtr> units;
    for (unsigned day = 1; day <= 31; ++day) {
        const Day date = std::chrono::year(2024) / 3 / std::chrono::day(day);
        const unsigned weekday = std::chrono::weekday(std::chrono::sys_days(date)).c_encoding();
        if (weekday == 0 || weekday == 6) {
            continue;
        }
        const std::string scheduleId = "m" + std::to_string(day);
        schedules.push_back(std::make_shared<const Schedule>(scheduleId, date, 157, true));
        for (int i = 0; i < 157; ++i) {
            const std::string id = scheduleId + "-" + std::to_string(i);
            OrderUnit::Fields f;
            f.id = id;
            f.customerId = "c" + id;
            f.customerName = f.displayName = "PELANGGAN " + id;
            f.batchId = "b" + scheduleId;
            f.scheduleId = f.originalScheduleId = scheduleId;
            f.orderedAt = Instant(date) - hours(48);
            f.pickedUp = f.paid = true;
            f.pickedUpAt = Instant(date) + hours(2);
            customers.push_back(std::make_shared<const Customer>(f.customerId, f.customerName));
            units.push_back(std::make_shared<const OrderUnit>(std::move(f)));
        }
    }
    return Ledger::create({.currentPeriod = "2024_03",
                           .customers = customers,
                           .defaultQuota = 157,
                           .revision = 1,
                           .schedules = schedules,
                           .units = units});
}

void waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace

static void HistoryRecapSwitch(benchmark::State& state)
{
    World& w = world(int(state.range(2)));
    const int tab = int(state.range(0));
    const bool change = state.range(1) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        w.page->setCurrentTab(WorkspacePage::today);
        QApplication::processEvents();
        if (change) {
            // A new revision with the same content: every cache keyed on the ledger is cold.
            const bool saved = test::runTask(w.session->save([](const LedgerPtr& l) { return l->next(); }));
            if (!saved) {
                state.SkipWithError(saveFailure(*w.session).c_str());
                break;
            }
        } else {
            Q_EMIT w.session->changed();
        }
        QApplication::processEvents();
        state.ResumeTiming();
        w.page->setCurrentTab(tab);
        QApplication::processEvents();
        w.window->repaint();
    }
    w.page->setCurrentTab(WorkspacePage::today);
    settle(w.session);
}
BENCHMARK(HistoryRecapSwitch)
    ->ArgNames({"tab", "change", "orders"})
    ->ArgsProduct({{1, 2}, {0, 1}, {300, 3000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

static void ArchiveOpen(benchmark::State& state)
{
    World& w = world(300);
    const bool openCard = state.range(0) == 1;
    static const LedgerPtr month = busyArchivedMonth();
    const std::size_t deliveries = month->schedules().size();
    auto archives = std::make_shared<test::MemoryLedgerArchives>();
    archives->add("2024_03", month);
    for (auto _ : state) {
        state.PauseTiming();
        auto* window = benchWindow();
        WorkspaceOptions options = benchOptions();
        options.archives = [archives](const LedgerSessionPtr&) -> std::shared_ptr<LedgerArchives> {
            return archives;
        };
        auto* page = new WorkspacePage(w.session, options);
        window->navigator()->push(page);
        settle(w.session);
        page->setCurrentTab(WorkspacePage::history);
        auto* combo = page->findChild<QComboBox*>(QStringLiteral("period-1"));
        waitFor([&] { return combo->findText(QStringLiteral("Maret 2024 · arsip")) >= 0; });
        const int item = combo->findText(QStringLiteral("Maret 2024 · arsip"));
        auto* history = page->findChild<HistoryTab*>(QStringLiteral("history-tab"));
        window->repaint();
        state.ResumeTiming();
        Q_EMIT combo->activated(item);
        waitFor([&] { return history->shownSchedules().size() == deliveries; });
        if (openCard) {
            const QString id = QString::fromStdString(history->shownSchedules().front());
            QWidget* header = page->findChild<QWidget*>(QStringLiteral("history-header-") + id);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), header->mapToGlobal(QPointF(2, 2)),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(header, &release);
            QApplication::processEvents();
        }
        window->repaint();
        state.PauseTiming();
        if (history->shownSchedules().size() != deliveries) {
            state.SkipWithError("archived month not shown");
            break;
        }
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["reads"] = double(archives->openReads());
}
BENCHMARK(ArchiveOpen)
    ->ArgName("card")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    korvilaTheme(app);
    if (argc >= 4 && std::strcmp(argv[1], "--memory-child") == 0) {
        return memoryChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    if (argc >= 2 && std::strcmp(argv[1], "--memory") == 0) {
        return memoryParent(argv[0]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
