#pragma once
// The workspace page over a ledger session: by default the session talks to an in-memory ledger
// service (the one the session tests use), which is all a dialog or a page needs; a fixture whose
// subject is the exchange itself (commits, conflicts, lost answers, a closed session) is made
// WithService<...> and gets a fresh business with a provisioned vault on a real korvila-server
// instead. Either way the session goes through a remote that can hold reads and
// lose commit answers, and ledgers are built with the domain rules so that they read back as
// valid documents.

#include "account/AccountClient.h"
#include "account/AccountFailure.h"
#include "domain/Ids.h"
#include "domain/LedgerCodec.h"
#include "domain/OrderRules.h"
#include "session/FakeLedgerRemote.h"
#include "session/LedgerRemote.h"
#include "session/LedgerSession.h"
#include "support/GuiTest.h"
#include "support/ServerProcess.h"
#include "testing/Gate.h"
#include "testing/MemorySecureStore.h"
#include "ui/KorvilaWindow.h"
#include "ui/Navigator.h"
#include "vault/VaultCipher.h"
#include "workspace/WorkspacePage.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

namespace korvila::test {

using namespace std::chrono;

inline Day march(int day)
{
    return std::chrono::year(2026) / std::chrono::March / std::chrono::day(unsigned(day));
}

inline Instant at(Day day, int hour, int minute = 0)
{
    return Instant(day) + hours(hour) + minutes(minute);
}

// The ledger service's remote, with faults a test can switch on: reads or commits held until a
// gate opens, and the next commit's or archive write's answer lost after the service stored it.
class DroppingRemote : public LedgerRemote
{
public:
    explicit DroppingRemote(std::shared_ptr<LedgerRemote> inner) : inner_(std::move(inner)) {}
    QPointer<Gate> holdRead;
    QPointer<Gate> holdCommit;
    bool dropNextAnswer = false;
    bool dropNextArchiveAnswer = false; // the next archive write is stored, its answer lost
    int commits = 0;
    int archiveWrites = 0;
    int reads = 0;

    QCoro::Task<ResponseBody> read() override
    {
        ++reads;
        if (holdRead) {
            co_await qCoro(holdRead.data(), &Gate::opened);
        }
        auto reading = inner_->read();
        co_return co_await std::move(reading);
    }
    QCoro::Task<ResponseBody> commit(QString requestId, std::int64_t expectedRevision,
                                     std::string envelopeJson) override
    {
        ++commits;
        if (holdCommit) {
            co_await qCoro(holdCommit.data(), &Gate::opened);
        }
        auto committing = inner_->commit(std::move(requestId), expectedRevision, std::move(envelopeJson));
        ResponseBody answer = co_await std::move(committing);
        if (dropNextAnswer) {
            dropNextAnswer = false;
            throw AccountFailure("NETWORK_ERROR");
        }
        co_return answer;
    }
    QCoro::Task<BusinessAccount> account() override
    {
        auto asking = inner_->account();
        co_return co_await std::move(asking);
    }
    QCoro::Task<ResponseBody> listArchives() override
    {
        auto listing = inner_->listArchives();
        co_return co_await std::move(listing);
    }
    QCoro::Task<ResponseBody> readArchive(QString month) override
    {
        auto reading = inner_->readArchive(std::move(month));
        co_return co_await std::move(reading);
    }
    QCoro::Task<ResponseBody> writeArchive(QString month, std::string envelopeJson) override
    {
        ++archiveWrites;
        auto writing = inner_->writeArchive(std::move(month), std::move(envelopeJson));
        ResponseBody answer = co_await std::move(writing);
        if (dropNextArchiveAnswer) {
            dropNextArchiveAnswer = false;
            throw AccountFailure("NETWORK_ERROR");
        }
        co_return answer;
    }

private:
    std::shared_ptr<LedgerRemote> inner_;
};

// The same content at revision `revision`.
inline LedgerPtr atRevision(const LedgerPtr& ledger, std::int64_t revision)
{
    return Ledger::create({.currentPeriod = ledger->currentPeriod(),
                           .customers = ledger->customers(),
                           .defaultQuota = ledger->defaultQuota(),
                           .inventory = ledger->inventory(),
                           .revision = revision,
                           .schedules = ledger->schedules(),
                           .units = ledger->units()});
}

// Rules with a clock that moves one minute per reading from `start`.
struct SteppingRules
{
    explicit SteppingRules(Instant start) : clock(std::make_shared<Instant>(start)) {}
    std::shared_ptr<Instant> clock;
    OrderRules rules{newKorvilaId, [c = clock] { return *c += minutes(1); }};
};

// Builds ledgers of March 2026 with the rules, the way the application would have.
class Scenario
{
public:
    Scenario()
        : rules_([this] { return "u" + std::to_string(++ids_); }, [this] { return clock_; }),
          ledger_(Ledger::create({.currentPeriod = "2026_03", .defaultQuota = 30}))
    {
    }
    // A schedule on a March day (ordered on 1 March).
    void schedule(const std::string& id, int day, std::int64_t quota)
    {
        ledger_ = rules_.addSchedules(ledger_, {.expectedRevision = ledger_->revision(),
                                                .today = march(1),
                                                .schedules = {Schedule(id, march(day), quota)}});
    }
    // One unit per name on the schedule; returns their ids.
    std::vector<std::string> order(const std::string& scheduleId, std::vector<std::string> names,
                                   bool paid = false, bool deposited = false)
    {
        std::vector<CustomerOrderDraft> drafts;
        for (auto& name : names) {
            drafts.emplace_back(
                CustomerOrderDraft::Fields{.name = name, .paid = paid, .deposited = deposited});
        }
        const std::size_t before = ledger_->units().size();
        clock_ += minutes(1);
        ledger_ = rules_.addBatch(ledger_, {.expectedRevision = ledger_->revision(),
                                            .today = march(1),
                                            .scheduleId = scheduleId,
                                            .drafts = drafts});
        std::vector<std::string> ids;
        for (std::size_t i = before; i < ledger_->units().size(); ++i) {
            ids.push_back(ledger_->units()[i]->id());
        }
        return ids;
    }
    void pickup(const std::string& unitId, int day)
    {
        clock_ = std::max(clock_, at(march(day), 2));
        ledger_ = rules_.confirmPickup(ledger_, {.expectedRevision = ledger_->revision(),
                                                 .expectedUnitRevision = ledger_->unit(unitId)->revision(),
                                                 .today = march(day),
                                                 .unitId = unitId});
    }
    void moveDelivery(const std::string& from, const std::string& to, std::vector<std::string> unitIds,
                      int day)
    {
        clock_ = std::max(clock_, at(march(day), 2));
        ledger_ = rules_.rescheduleDelivery(ledger_, {.expectedRevision = ledger_->revision(),
                                                      .today = march(day),
                                                      .sourceScheduleId = from,
                                                      .unitIds = unitIds,
                                                      .targetScheduleId = to,
                                                      .dateOnly = false});
    }
    void carry(int day)
    {
        clock_ = std::max(clock_, at(march(day), 2));
        ledger_ =
            rules_.carryWaiting(ledger_, {.expectedRevision = ledger_->revision(), .today = march(day)});
    }
    // Replaces the schedule list (for states the rules do not make, such as a closed schedule).
    void setSchedules(std::vector<Schedule> schedules)
    {
        std::vector<SchedulePtr> list;
        for (auto& schedule : schedules) {
            list.push_back(std::make_shared<const Schedule>(std::move(schedule)));
        }
        ledger_ = ledger_->next({.schedules = list});
    }
    void markPaid(const std::string& unitId)
    {
        const OrderUnit& unit = *ledger_->unit(unitId);
        ledger_ = rules_.editOrder(ledger_, {.expectedRevision = ledger_->revision(),
                                             .expectedUnitRevision = unit.revision(),
                                             .unitId = unitId,
                                             .name = unit.displayName(),
                                             .nik = unit.nik(),
                                             .paid = true,
                                             .deposited = unit.deposited()});
    }
    const LedgerPtr& ledger() const { return ledger_; }

private:
    int ids_ = 0;
    Instant clock_ = at(march(1), 1);
    OrderRules rules_;
    LedgerPtr ledger_;
};

inline std::string envelopeShape(const QString& tenant, const char* object, const char* purpose, int chars)
{
    return "{\"v\":1,\"suite\":\"AES-256-GCM\",\"tenant_id\":\"" + tenant.toStdString() +
           "\",\"object_id\":\"" + object + "\",\"revision\":1,\"key_epoch\":1,\"purpose\":\"" + purpose +
           "\",\"nonce\":\"" + std::string(16, 'A') + "\",\"ciphertext\":\"" + std::string(chars, 'A') +
           "\",\"tag\":\"" + std::string(22, 'A') + "\"}";
}

class WorkspaceTest : public ::testing::Test
{
protected:
    // For fixtures whose subject is the exchange with the account service: called in their
    // constructor, it makes SetUp register a business on a real service.
    void useService() { service_ = true; }

    void SetUp() override
    {
        ensureApplication();
        key_ = VaultCipher().newDataKey();
        if (service_) {
            registerBusiness();
            if (HasFatalFailure()) {
                return;
            }
            backend_ = std::make_shared<NativeLedgerRemote>(client_, businessId_);
        } else {
            businessId_ = QStringLiteral("0b7f3c2a-5d1e-4a8b-9c6f-2e4d8a1b3c5d");
            auto memory = std::make_shared<FakeLedgerRemote>(businessId_);
            memory->accountName = businessName();
            backend_ = memory;
        }
        remote_ = std::make_shared<DroppingRemote>(backend_);
        session_ = openSession(remote_);
    }

    void TearDown() override
    {
        delete window_.data();
        QApplication::processEvents();
    }

    // One service for every fixture of the program that asks for it, started on first use and
    // stopped when the program ends.
    static korvila::testing::ServerProcess& server()
    {
        static const std::unique_ptr<korvila::testing::ServerProcess> process = [] {
            korvila::testing::ServerProcess::Options options;
            options.rateLimits = false;
            return std::make_unique<korvila::testing::ServerProcess>(options);
        }();
        return *process;
    }

    static QString password() { return QStringLiteral("kata sandi yang panjang sekali"); }
    static QString businessName() { return QStringLiteral("Pangkalan Sari Jaya"); }
    QString base() const
    {
        return service_ ? QString::fromStdString(server().baseUrl())
                        : QStringLiteral("http://127.0.0.1:8787/");
    }

    // A fresh account with a business and a provisioned vault on the real service.
    void registerBusiness()
    {
        static int accounts = 0;
        email_ = QStringLiteral("pangkalan%1@example.test").arg(++accounts);
        client_ = makeClient();
        runTask(client_->registerAccount(email_, password()));
        const std::string code = server().latestCode(email_.toStdString());
        ASSERT_FALSE(code.empty());
        runTask(client_->confirmEmailCode(QString::fromStdString(code)));
        runTask(client_->signIn(email_, password(), false));
        const AccountProfile profile = runTask(client_->setupBusiness(businessName()));
        businessId_ = profile.business()->id();
        const std::string bundle =
            "{\"recovery\":" + envelopeShape(businessId_, "recovery-data-key", "dataKey", 43) +
            ",\"check\":" + envelopeShape(businessId_, "vault-key-check", "document", 64) + "}";
        runTask(client_->initializeVaultEnrollment(bundle));
    }

    std::shared_ptr<AccountClient> makeClient()
    {
        auto sessions =
            std::make_shared<SecureAccountSessionStore>(std::make_shared<MemorySecureStore>(), base());
        AccountClient::Options options;
        options.exchangeLimit = seconds(5);
        return std::make_shared<AccountClient>(base(), sessions, options);
    }

    LedgerSessionPtr openSession(std::shared_ptr<LedgerRemote> remote)
    {
        return makeLedgerSession(
            BusinessAccount(businessId_, businessName(), true), key_, [this] { ++accessLost_; },
            std::move(remote), base(), businessId_, [this] { return now_; });
    }

    // Stores `ledger` (built at any revision) as the service's next revision, through a second
    // session of the same business, as another device would.
    void store(const LedgerPtr& ledger)
    {
        auto other = openSession(backend_);
        ASSERT_TRUE(runTask(other->refresh()));
        const LedgerPtr content = atRevision(ledger, other->ledger()->revision() + 1);
        ASSERT_TRUE(runTask(other->save([content](const LedgerPtr&) { return content; })))
            << other->errorCode().value_or("");
    }
    void store(const Scenario& scenario) { store(scenario.ledger()); }

    // The page in a window above a root page; waits for the first refresh (and auto-carry).
    WorkspacePage* open(WorkspaceOptions options = {}, bool wait = true)
    {
        window_ = new KorvilaWindow;
        window_->navigator()->push(new QWidget);
        if (!options.store) {
            options.store = preferences_;
        }
        auto* page = new WorkspacePage(session_, std::move(options));
        page_ = page;
        window_->navigator()->push(page);
        showAt(window_, QSize(1000, 900));
        if (wait) {
            settle();
        }
        return page;
    }

    // Runs the event loop until the session is idle and the page rebuilt.
    void settle()
    {
        waitUntil([this] { return !session_->busy(); }, seconds(10));
        QApplication::processEvents();
        QTest::qWait(20);
        QApplication::processEvents();
    }

    template <typename T = QWidget> T* find(const QString& key) { return test::find<T>(window_.data(), key); }
    bool shown(const QString& key)
    {
        auto* widget = window_->findChild<QWidget*>(key);
        return widget && widget->isVisibleTo(window_.data());
    }
    QString text(const QString& key) { return find<QLabel>(key)->text(); }

    // The modal dialog with this key once it is open (for dialogs a flow opens itself).
    QDialog* modal(const QString& key)
    {
        QDialog* found = nullptr;
        waitUntil([&] {
            found = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return found && found->objectName() == key;
        });
        return found && found->objectName() == key ? found : nullptr;
    }

    bool service_ = false;
    QString email_;
    QString businessId_;
    std::shared_ptr<AccountClient> client_;
    SecretBytes key_;
    // The ledger as the service holds it (reached without the faults of remote_).
    std::shared_ptr<LedgerRemote> backend_;
    std::shared_ptr<DroppingRemote> remote_;
    LedgerSessionPtr session_;
    std::shared_ptr<MemorySecureStore> preferences_ = std::make_shared<MemorySecureStore>();
    QPointer<KorvilaWindow> window_;
    QPointer<WorkspacePage> page_;
    Instant now_ = at(march(7), 3);
    int accessLost_ = 0;
};

// A workspace fixture over the real account service.
template <typename Fixture> class WithService : public Fixture
{
protected:
    WithService() { this->useService(); }
};
using WorkspaceServiceTest = WithService<WorkspaceTest>;

} // namespace korvila::test
