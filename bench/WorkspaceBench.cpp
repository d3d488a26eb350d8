// The workspace page with a 15,000-unit ledger and 300 orders on the schedule it shows:
// - PickupToRepaint: the session reports one more pickup; time until the page has rebuilt and
//   repainted (the commit itself is not timed).
// - TabSwitch: a tab change until it is painted, with the tab up to date (steady) or left
//   stale by a change made while another tab was shown.
// Offscreen; medians over repetitions.

#include "account/AccountFailure.h"
#include "domain/Ids.h"
#include "domain/LedgerCodec.h"
#include "domain/OrderRules.h"
#include "domain/testing/LedgerGenerator.h"
#include "session/LedgerRemote.h"
#include "session/LedgerSession.h"
#include "session/MemoryArchives.h"
#include "support/RunTask.h"
#include "testing/MemorySecureStore.h"
#include "ui/KorvilaTheme.h"
#include "ui/KorvilaWindow.h"
#include "ui/Navigator.h"
#include "vault/VaultCipher.h"
#include "workspace/WorkspacePage.h"

#include <QApplication>
#include <QSignalBlocker>
#include <benchmark/benchmark.h>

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

struct World;
void settle(World& w);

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

void settle(World& w)
{
    for (int i = 0; i < 12000 && (w.session->busy() || !w.session->ledger()); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QApplication::processEvents();
}

World& world()
{
    static World* w = [] {
        auto* world = new World;
        // 14,700 units of history from the generator (schedules every 3 days into May 2025), then
        // a delivery on 20 May with 300 orders, shown as today's.
        LedgerPtr ledger = testing::generateLedger({.seed = 11,
                                                    .customers = 3000,
                                                    .schedules = 40,
                                                    .units = 14700,
                                                    .nikFraction = 0.3,
                                                    .uuidIds = false,
                                                    .revision = 1});
        OrderRules rules(newKorvilaId, [] { return Instant(may(10)) + hours(1); });
        ledger = rules.addSchedules(ledger, {.expectedRevision = ledger->revision(),
                                             .today = may(10),
                                             .schedules = {Schedule("today", may(20), 300)}});
        std::vector<CustomerOrderDraft> drafts;
        for (int i = 0; i < 300; ++i) {
            drafts.emplace_back(CustomerOrderDraft::Fields{.name = "PELANGGAN " + std::to_string(i)});
        }
        ledger = rules.addBatch(ledger, {.expectedRevision = ledger->revision(),
                                         .today = may(10),
                                         .scheduleId = "today",
                                         .drafts = drafts});
        for (const auto& unit : ledger->units()) {
            if (unit->scheduleId() == "today") {
                world->waiting.push_back(unit->id());
            }
        }
        const QString business = QStringLiteral("bench-business");
        const SecretBytes key = VaultCipher().newDataKey();
        world->remote = std::make_shared<MemoryRemote>(business);
        world->remote->store(ledger->revision(), sealLedger(*ledger, key, business.toStdString()));
        world->session = makeLedgerSession(BusinessAccount(business, QStringLiteral("Pangkalan Uji"), true),
                                           key, {}, world->remote, QStringLiteral("https://korvila.example/"),
                                           business, [] { return Instant(may(20)) + hours(2); });
        world->window = new KorvilaWindow;
        world->window->navigator()->push(new QWidget);
        WorkspaceOptions options;
        options.store = std::make_shared<MemorySecureStore>();
        options.carryInterval = hours(1);
        world->page = new WorkspacePage(world->session, options);
        world->window->navigator()->push(world->page);
        world->window->resize(1100, 900);
        world->window->show();
        settle(*world);
        return world;
    }();
    return *w;
}

} // namespace

static void PickupToRepaint(benchmark::State& state)
{
    World& w = world();
    w.page->setCurrentTab(WorkspacePage::today);
    settle(w);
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
                state.SkipWithError(w.session->errorCode().value_or("save failed").c_str());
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
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void TabSwitch(benchmark::State& state)
{
    World& w = world();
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
    settle(w);
}
BENCHMARK(TabSwitch)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    korvilaTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
