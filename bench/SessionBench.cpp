// Saving one pickup on a large ledger (15,000 units, about 8 MB of document) through the ledger
// session and the real account service on loopback, and the steps of that save alone:
//
//   Rule      the pickup rule on the ledger
//   Document  the ledger document text
//   Seal/0    sealing the document in the plain envelope and writing its JSON (the old format)
//   Seal/1    the same in the compressed envelope, which the session writes
//   Save      LedgerSession::save: rule, document, seal (off the event loop), commit, answer
//   Commit    the commit and its answer alone: an envelope sealed beforehand sent through the
//             account client to the service, which checks and stores it durably
//
// Goal: Save under 150 ms (median), and Rule plus Seal under a third of it. The commit and answer
// are what Save spends beyond Rule + Document + Seal. The counters give the document's bytes and
// the envelope JSON's bytes, which is what one save sends (goal: at most a sixth of the document).
#include "ServiceBusiness.h"
#include "domain/Ids.h"
#include "domain/LedgerCodec.h"
#include "domain/OrderRules.h"
#include "domain/RuleViolation.h"
#include "domain/testing/LedgerGenerator.h"
#include "session/LedgerRemote.h"
#include "session/LedgerSession.h"
#include "vault/VaultCipher.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <iostream>

namespace {

using namespace korvila;

struct Fixture
{
    korvila::testing::ServerProcess server{korvila::testing::ServerProcess::Options{.rateLimits = false}};
    std::shared_ptr<AccountClient> client;
    SecretBytes key;
    QString businessId;
    LedgerPtr base;                   // the generated ledger as first stored
    Instant now;                      // after every delivery of the ledger
    std::vector<std::string> pickups; // units that can be picked up one after the other
    LedgerSessionPtr session;
    std::size_t next = 0;
};

template <typename T> T run(QCoro::Task<T> task)
{
    return korvila::test::runTask(std::move(task), std::chrono::seconds(60));
}

Fixture& fixture()
{
    static Fixture* f = [] {
        auto* f = new Fixture;
        const QString base = QString::fromStdString(f->server.baseUrl());
        bench::ServiceBusiness business =
            bench::registerBusiness(f->server, QStringLiteral("bench@example.com"));
        f->client = business.client;
        f->businessId = business.businessId;
        f->key = business.key;
        const BusinessAccount account = *business.account;

        // The richest of these shapes whose document the plain envelope can still seal (8 MiB), so
        // that both envelopes are measured on the same ledger.
        const testing::GeneratorParams shapes[] = {
            testing::fifteenThousandUnits,
            {.seed = 2026,
             .customers = 500,
             .schedules = 60,
             .units = 15'000,
             .journal = 0,
             .movedFraction = 0.2,
             .pickedUpFraction = 0.15,
             .revision = 1},
            {.seed = 2026,
             .customers = 500,
             .schedules = 60,
             .units = 15'000,
             .journal = 0,
             .movedFraction = 0.05,
             .pickedUpFraction = 0.15,
             .nikFraction = 0.2,
             .revision = 1},
            {.seed = 2026,
             .customers = 500,
             .schedules = 60,
             .units = 15'000,
             .journal = 2'000,
             .movedFraction = 0.3,
             .pickedUpFraction = 0.15,
             .uuidIds = false,
             .revision = 1},
        };
        for (const auto& shape : shapes) {
            f->base = testing::generateLedger(shape);
            const std::size_t size = LedgerCodec::toDocument(*f->base).size();
            std::cerr << "generated: " << size << " bytes\n";
            if (size <= VaultCipher::maxPayload) {
                break;
            }
        }
        Day last = f->base->schedules().front()->date();
        for (const auto& s : f->base->schedules()) {
            last = std::max(last, s->date());
        }
        f->now = last + std::chrono::hours(12);

        // Units the pickup rule accepts one after the other, in this order.
        const OrderRules rules(newKorvilaId, [f] { return f->now; });
        LedgerPtr l = f->base;
        for (const auto& unit : f->base->units()) {
            if (f->pickups.size() == 200) {
                break;
            }
            try {
                l = rules.confirmPickup(l, {.expectedRevision = l->revision(),
                                            .expectedUnitRevision = unit->revision(),
                                            .today = businessDay(f->now),
                                            .unitId = unit->id()});
                f->pickups.push_back(unit->id());
            } catch (const RuleViolation&) {
            }
        }

        f->session = makeLedgerSession(account, f->key, {},
                                       std::make_shared<NativeLedgerRemote>(f->client, f->businessId), base,
                                       f->businessId, [f] { return f->now; });
        if (!run(f->session->refresh()) ||
            !run(f->session->save([f](const LedgerPtr&) { return f->base; }))) {
            std::cerr << "set-up failed: " << f->session->errorCode().value_or("?") << "\n";
            std::exit(1);
        }
        std::cerr << "ledger: " << f->base->units().size() << " units, "
                  << LedgerCodec::toDocument(*f->base).size() << " bytes of document, " << f->pickups.size()
                  << " pickups ready\n";
        return f;
    }();
    return *f;
}

LedgerPtr pickup(const Fixture& f, const LedgerPtr& l, const std::string& unitId)
{
    const OrderRules rules(newKorvilaId, [&f] { return f.now; });
    return rules.confirmPickup(l, {.expectedRevision = l->revision(),
                                   .expectedUnitRevision = l->unit(unitId)->revision(),
                                   .today = businessDay(f.now),
                                   .unitId = unitId});
}

void Rule(benchmark::State& state)
{
    Fixture& f = fixture();
    const LedgerPtr current = f.session->ledger();
    std::size_t i = f.next;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pickup(f, current, f.pickups[i++ % f.pickups.size()]));
    }
}

void Document(benchmark::State& state)
{
    Fixture& f = fixture();
    const LedgerPtr current = f.session->ledger();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LedgerCodec::toDocument(*current));
    }
}

void Seal(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string document = LedgerCodec::toDocument(*f.session->ledger());
    const VaultBinding binding(f.businessId.toStdString(), "business-ledger", 2, 1);
    const EnvelopeVersion version =
        state.range(0) == 0 ? EnvelopeVersion::plain : EnvelopeVersion::compressed;
    std::size_t sent = 0;
    for (auto _ : state) {
        const std::string text = VaultCipher().sealDocumentText(document, binding, f.key, version).toJson();
        sent = text.size();
    }
    state.counters["doc_bytes"] = static_cast<double>(document.size());
    state.counters["sent_bytes"] = static_cast<double>(sent);
    state.counters["sent_share"] = static_cast<double>(sent) / static_cast<double>(document.size());
}

void Save(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const std::string unitId = f.pickups.at(f.next++);
        if (!run(f.session->save([&f, unitId](const LedgerPtr& l) { return pickup(f, l, unitId); }))) {
            state.SkipWithError(f.session->errorCode().value_or("save failed").c_str());
            break;
        }
    }
}

// Runs after Save: the session is not used again, so committing beside it does no harm.
void Commit(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string document = LedgerCodec::toDocument(*f.session->ledger());
    std::int64_t head = run(f.client->readLedger()).find("revision")->asInt64();
    for (auto _ : state) {
        state.PauseTiming();
        const VaultBinding binding(f.businessId.toStdString(), "business-ledger", head + 1, 1);
        std::string envelope =
            VaultCipher().sealDocumentText(document, binding, f.key, EnvelopeVersion::compressed).toJson();
        state.ResumeTiming();
        run(f.client->commitLedger(std::move(envelope), head, QString::fromStdString(newKorvilaId())));
        ++head;
    }
}

BENCHMARK(Rule)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
BENCHMARK(Document)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(Seal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(Save)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(7)->UseRealTime();
BENCHMARK(Commit)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(7)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
