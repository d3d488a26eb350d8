// The ledger session against an in-memory ledger endpoint: reading, committing, the pending
// commit with retry and reconcile, conflicts, loss of access and locks during a wait.

#include "session/LedgerSession.h"

#include "FakeLedgerRemote.h"
#include "account/AccountFailure.h"
#include "domain/Ids.h"
#include "domain/OrderRules.h"
#include "domain/RuleViolation.h"
#include "platform/PlatformCodes.h"
#include "session/SessionCodes.h"
#include "support/LogCapture.h"
#include "support/RunTask.h"
#include "vault/DocumentCompression.h"
#include "vault/VaultCipher.h"
#include "vault/VaultFailure.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;
using namespace std::chrono;

namespace {

// The same business id serves as the session's business and as the tenant that every envelope in
// these tests is sealed to; `tenant` is its std::string form for sealLedger and VaultBinding.
const QString businessId = QStringLiteral("3f0c6a52-8d55-4b8e-9a51-0c1f4f3f6d10");
const std::string tenant = businessId.toStdString();

// 2026-03-31 16:30 UTC is already 1 April in UTC+08:00.
Instant fixedNow()
{
    // Every session gets this clock, and so do the order rules further down, so now(), today() and
    // currentPeriod() come out the same on every run.
    return sys_days{2026y / March / 31} + 16h + 30min;
}

LedgerPtr bump(const LedgerPtr& ledger)
{
    // Makes a real change on every save: the next revision with the quota one higher. For example,
    // quota 30 at revision 0 becomes quota 31 at revision 1, as the first save test checks.
    return ledger->next({.defaultQuota = ledger->defaultQuota() + 1});
}

class LedgerSessionTest : public ::testing::Test
{
protected:
    // Each test starts with a new data key, a new in-memory service and a session on both. The
    // remote is created before open() because open() hands the current `remote` to the session.
    void SetUp() override
    {
        ensureCoreApplication();
        key = VaultCipher().newDataKey();
        remote = std::make_shared<FakeLedgerRemote>(businessId);
        session = open(key);
    }

    // Reads the fixture's `remote` at call time. A test that replaces `remote` and then calls
    // open() gets a session on the new service, while `session` stays on the old one. The
    // access-lost callback only counts calls, so a test can check how often access was reported
    // lost. The `true` is the flag that withBusiness in the controller tests names `provisioned`.
    LedgerSessionPtr open(const SecretBytes& dataKey)
    {
        return makeLedgerSession(
            BusinessAccount(businessId, QStringLiteral("Pangkalan Uji"), true), dataKey,
            [this] { ++accessLost; }, remote, QStringLiteral("https://korvila.example/"), businessId,
            fixedNow);
    }

    // Stores `ledger` on the fake service as its current revision.
    void put(const LedgerPtr& ledger) { remote->store(ledger->revision(), sealLedger(*ledger, key, tenant)); }

    // Builds a ledger at any revision, with quota 30 unless given. put(stored(n)) therefore acts
    // as if another device had already written revision n.
    LedgerPtr stored(std::int64_t revision, std::int64_t quota = 30)
    {
        return Ledger::create({.currentPeriod = "2026_04", .defaultQuota = quota, .revision = revision});
    }

    // The one data key shared by every session opened in a test, so a second session can open what
    // the first one sealed.
    SecretBytes key;
    std::shared_ptr<FakeLedgerRemote> remote;
    LedgerSessionPtr session;
    // Counts callbacks from every session opened by this fixture, not just `session`; tests reset
    // it before counting.
    int accessLost = 0;
};

TEST_F(LedgerSessionTest, ClockGivesTheBusinessDayAndItsPeriod)
{
    // The session reports the injected instant unchanged. Only the day and the period move to the
    // business's zone.
    EXPECT_EQ(session->now(), fixedNow());
    EXPECT_EQ(session->today(), sys_days{2026y / April / 1});
    EXPECT_EQ(session->currentPeriod(), "2026_04");
}

TEST_F(LedgerSessionTest, EmptyServerGivesAnEmptyLedgerAndASaveCommitsTheNextRevision)
{
    // The spy counts `changed` from here on. A successful refresh emits it exactly twice: once on
    // entering busy and once on leaving it.
    QSignalSpy spy(session.get(), &LedgerSession::changed);
    EXPECT_TRUE(session->canWrite()); // before any read, writing is not refused up front
    ASSERT_TRUE(runTask(session->refresh()));
    ASSERT_TRUE(session->ledger());
    // An empty server answers with revision 0 and no envelope. The session turns that into a fresh
    // ledger whose period comes from the clock and whose quota is the default 30.
    EXPECT_EQ(session->ledger()->revision(), 0);
    EXPECT_EQ(session->ledger()->currentPeriod(), "2026_04");
    EXPECT_EQ(session->ledger()->defaultQuota(), 30);
    EXPECT_EQ(session->lastSyncedAt(), fixedNow());
    EXPECT_EQ(session->serverReachable(), true);
    EXPECT_EQ(spy.count(), 2); // busy, done

    // Applies bump to the confirmed revision-0 ledger and commits it with expected revision 0. On
    // success the committed ledger becomes both the confirmed ledger and the synced revision.
    ASSERT_TRUE(runTask(session->save(bump)));
    EXPECT_EQ(session->syncedRevision(), 1);
    EXPECT_EQ(session->ledger()->defaultQuota(), 31);
    EXPECT_FALSE(session->pending());
    ASSERT_EQ(remote->sent.size(), 1u);
    EXPECT_EQ(remote->sent[0].expectedRevision, 0);
    // Every commit carries a request id; its fixed length of 36 characters is checked here.
    EXPECT_EQ(remote->sent[0].requestId.size(), 36);

    // What the service stored opens on a second device with the same key to the same ledger.
    auto other = open(key);
    ASSERT_TRUE(runTask(other->refresh()));
    EXPECT_EQ(*other->ledger(), *session->ledger());
}

TEST_F(LedgerSessionTest, AnUncompressedLedgerOpensAndItsNextSaveIsCompressed)
{
    put(stored(4));
    // sealLedger writes the uncompressed envelope, whose JSON text starts with version 1.
    ASSERT_EQ(remote->envelope->substr(0, 7), R"({"v":1,)");
    ASSERT_TRUE(runTask(session->refresh()));
    EXPECT_EQ(session->ledger()->revision(), 4);
    ASSERT_TRUE(runTask(session->save(bump)));
    ASSERT_EQ(remote->sent.size(), 1u);
    // The session always commits version 2, the compressed form, even when it read a version-1
    // ledger.
    EXPECT_EQ(remote->sent[0].envelope.substr(0, 7), R"({"v":2,)");
    // The service stores the committed envelope text unchanged, so a later read returns exactly
    // what was sent.
    EXPECT_EQ(remote->envelope, remote->sent[0].envelope);

    // Reading back the compressed envelope from a new session proves the round trip at revision 5.
    auto other = open(key);
    ASSERT_TRUE(runTask(other->refresh()));
    EXPECT_EQ(other->ledger()->revision(), 5);
    EXPECT_EQ(*other->ledger(), *session->ledger());
}

TEST_F(LedgerSessionTest, InvalidReadAnswersCloseAccess)
{
    const SecretBytes otherKey = VaultCipher().newDataKey();
    const LedgerPtr three = stored(3);
    // A compressed envelope, properly sealed with the business's key, around `frame`.
    const auto sealedFrame = [&](std::string_view frame) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
        return VaultCipher()
            .seal(std::span(bytes, frame.size()), key, VaultBinding(tenant, "business-ledger", 3, 1),
                  VaultPurpose::document, EnvelopeVersion::compressed)
            .toJson();
    };
    const std::string document = LedgerCodec::toDocument(*three);
    const SecretBytes frame = documentCompression::compress(document);
    // Dropping the last 4 bytes leaves a frame that cannot be decompressed. This needs a
    // compressed frame of at least 4 bytes.
    const std::string truncated(reinterpret_cast<const char*>(frame.data()), frame.size() - 4);
    struct Case
    {
        const char* name;
        std::string answer;
        const char* code;
    };
    // The shape rules of a read: revision 0 must come with a null envelope, and a positive
    // revision must come with an object envelope. The revision must be a JSON integer from 0 to
    // 2^53-1, and the envelope must be bound to that same revision and key. The document inside
    // must carry the answer's revision, and the frame must hold a valid compressed frame, not
    // plain text.
    const std::vector<Case> cases = {
        {"revision 0 with an envelope",
         "{\"revision\":0,\"envelope\":" + sealLedger(*stored(1), key, tenant) + "}",
         "INVALID_LEDGER_RESPONSE"},
        {"revision 3 without envelope", "{\"revision\":3,\"envelope\":null}", "INVALID_LEDGER_RESPONSE"},
        {"revision as text", "{\"revision\":\"3\",\"envelope\":null}", "INVALID_LEDGER_RESPONSE"},
        {"negative revision", "{\"revision\":-1,\"envelope\":null}", "INVALID_LEDGER_RESPONSE"},
        {"revision beyond 2^53-1", "{\"revision\":9007199254740992,\"envelope\":null}",
         "INVALID_LEDGER_RESPONSE"},
        {"envelope missing", "{\"revision\":0}", "INVALID_LEDGER_RESPONSE"},
        {"envelope not an object", "{\"revision\":3,\"envelope\":[]}", "INVALID_LEDGER_RESPONSE"},
        {"envelope of another revision",
         "{\"revision\":3,\"envelope\":" + sealLedger(*three, key, tenant, 2) + "}", "CONTEXT_MISMATCH"},
        {"envelope under another key",
         "{\"revision\":3,\"envelope\":" + sealLedger(*three, otherKey, tenant) + "}",
         "AUTHENTICATION_FAILED"},
        {"document revision differs",
         "{\"revision\":4,\"envelope\":" + sealLedger(*three, key, tenant, 4) + "}",
         "INVALID_LEDGER_RESPONSE"},
        {"envelope of the wrong shape", "{\"revision\":3,\"envelope\":{\"v\":1}}", "INVALID_ENVELOPE"},
        {"compressed envelope whose frame is cut short",
         "{\"revision\":3,\"envelope\":" + sealedFrame(truncated) + "}", "INVALID_COMPRESSION"},
        {"compressed envelope holding the plain document",
         "{\"revision\":3,\"envelope\":" + sealedFrame(document) + "}", "INVALID_COMPRESSION"},
    };
    // Each case gets its own service that answers the read with the raw text. Any invalid answer
    // closes the session, drops its key and ledger, keeps the code in errorCode and leaves it not
    // busy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remote = std::make_shared<FakeLedgerRemote>(businessId);
        remote->readAnswer = c.answer;
        auto s = open(key);
        EXPECT_FALSE(runTask(s->refresh()));
        EXPECT_EQ(s->errorCode(), c.code);
        EXPECT_TRUE(s->closed());
        EXPECT_FALSE(s->hasKey());
        EXPECT_FALSE(s->ledger());
        EXPECT_FALSE(s->busy());
    }
    // A bad answer closes the session but is not loss of access, so the callback never fires.
    EXPECT_EQ(accessLost, 0);
}

TEST_F(LedgerSessionTest, ARevisionBelowTheSyncedOneIsRefused)
{
    put(stored(5));
    ASSERT_TRUE(runTask(session->refresh()));
    // The server now answers a lower revision than the one already synced; going backwards is
    // treated as an invalid answer and closes the session.
    put(stored(4));
    EXPECT_FALSE(runTask(session->refresh()));
    EXPECT_EQ(session->errorCode(), "INVALID_LEDGER_RESPONSE");
    EXPECT_TRUE(session->closed());
}

TEST_F(LedgerSessionTest, SaveOutcomesWithoutACommit)
{
    // Before the first read.
    EXPECT_FALSE(runTask(session->save(bump)));
    EXPECT_EQ(session->errorCode(), "LEDGER_NOT_LOADED");

    put(stored(2));
    ASSERT_TRUE(runTask(session->refresh()));
    const LedgerPtr before = session->ledger();

    // The very same ledger: nothing to commit, success.
    EXPECT_TRUE(runTask(session->save([](const LedgerPtr& l) { return l; })));
    // Two revisions ahead.
    EXPECT_FALSE(runTask(session->save([](const LedgerPtr& l) { return l->next()->next(); })));
    EXPECT_EQ(session->errorCode(), "INVALID_LEDGER_REVISION");
    // A rule refusing the change: its code, access stays open.
    EXPECT_FALSE(runTask(session->save(
        [](const LedgerPtr&) -> LedgerPtr { throw RuleViolation(codes::QUOTA_INSUFFICIENT); })));
    EXPECT_EQ(session->errorCode(), "QUOTA_INSUFFICIENT");
    // A change that returns nothing is a fault, not "nothing to commit".
    EXPECT_FALSE(runTask(session->save([](const LedgerPtr&) { return LedgerPtr(); })));
    EXPECT_EQ(session->errorCode(), "INVALID_LEDGER_REVISION");

    // None of the refused or empty saves reached the service, and the confirmed ledger is still
    // the very same object.
    EXPECT_TRUE(remote->sent.empty());
    EXPECT_EQ(session->ledger(), before);
    EXPECT_FALSE(session->closed());
    EXPECT_TRUE(session->canWrite());
}

TEST_F(LedgerSessionTest, CommitFailuresKeepOrDropThePendingCommit)
{
    struct Case
    {
        const char* code;
        bool pendingKept;
        bool conflict;
        std::optional<bool> reachable;
    };
    // Transport failures keep the pending commit, because the server may or may not have stored
    // it, and mark the server unreachable. ACCOUNT_CONFLICT also keeps it but leaves the server
    // reachable. Both revision and payload conflicts drop it and set conflict. INVALID_LEDGER and
    // ENROLLMENT_REQUIRED drop it with no conflict. Every case sets `reachable`.
    const Case cases[] = {
        {"CONNECTION_TIMEOUT", true, false, false},  {"SERVER_UNREACHABLE", true, false, false},
        {"SERVICE_UNAVAILABLE", true, false, false}, {"ACCOUNT_CONFLICT", true, false, true},
        {"REVISION_CONFLICT", false, true, true},    {"REQUEST_PAYLOAD_CONFLICT", false, true, true},
        {"INVALID_LEDGER", false, false, true},      {"ENROLLMENT_REQUIRED", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        remote = std::make_shared<FakeLedgerRemote>(businessId);
        put(stored(2));
        auto s = open(key);
        ASSERT_TRUE(runTask(s->refresh()));
        // The service's next commit fails with this code without storing anything.
        remote->commitScript.push_back({FakeLedgerRemote::Step::fail, c.code, {}});
        EXPECT_FALSE(runTask(s->save(bump)));
        EXPECT_EQ(s->errorCode(), c.code);
        EXPECT_EQ(s->pending().has_value(), c.pendingKept);
        EXPECT_EQ(s->conflict(), c.conflict);
        EXPECT_EQ(s->serverReachable(), c.reachable);
        EXPECT_EQ(s->ledger()->revision(), 2); // the confirmed ledger stays
        // Writing stays blocked while a commit is pending or a conflict is open.
        EXPECT_EQ(s->canWrite(), !(c.pendingKept || c.conflict));
        EXPECT_FALSE(s->closed());
    }
}

TEST_F(LedgerSessionTest, ATimedOutCommitIsSentAgainUnchangedByRetry)
{
    put(stored(2));
    ASSERT_TRUE(runTask(session->refresh()));
    remote->commitScript.push_back({FakeLedgerRemote::Step::fail, "CONNECTION_TIMEOUT", {}});
    EXPECT_FALSE(runTask(session->save(bump)));
    ASSERT_TRUE(session->pending());
    EXPECT_FALSE(session->canWrite());

    // While a commit is pending, save and refresh both refuse with SYNC_UNCONFIRMED and send
    // nothing, so the only ways forward are retry and reconcile.
    EXPECT_FALSE(runTask(session->save(bump)));
    EXPECT_EQ(session->errorCode(), "SYNC_UNCONFIRMED");
    EXPECT_FALSE(runTask(session->refresh()));
    EXPECT_EQ(session->errorCode(), "SYNC_UNCONFIRMED");
    EXPECT_EQ(remote->sent.size(), 1u);

    // Retry sends the kept commit again with the same request id, the same expected revision and
    // envelope text identical to the first send, rather than sealing anew. When it succeeds, the
    // pending commit becomes the confirmed revision 3.
    EXPECT_TRUE(runTask(session->retry()));
    ASSERT_EQ(remote->sent.size(), 2u);
    EXPECT_EQ(remote->sent[1].requestId, remote->sent[0].requestId);
    EXPECT_EQ(remote->sent[1].expectedRevision, 2);
    EXPECT_EQ(remote->sent[1].envelope, remote->sent[0].envelope);
    EXPECT_FALSE(session->pending());
    EXPECT_EQ(session->syncedRevision(), 3);
    EXPECT_EQ(remote->revision, 3);
    EXPECT_TRUE(session->canWrite());
    // Nothing pending: retry and reconcile have nothing to do.
    EXPECT_TRUE(runTask(session->retry()));
    EXPECT_TRUE(runTask(session->reconcile()));
    EXPECT_EQ(remote->sent.size(), 2u);
}

TEST_F(LedgerSessionTest, ReconcileSettlesALostAnswer)
{
    enum class Server
    {
        stored,     // the commit landed, its answer was lost
        untouched,  // the commit never arrived
        otherWrite, // someone else wrote the next revision
    };
    for (const Server server : {Server::stored, Server::untouched, Server::otherWrite}) {
        SCOPED_TRACE(static_cast<int>(server));
        remote = std::make_shared<FakeLedgerRemote>(businessId);
        put(stored(2));
        auto s = open(key);
        ASSERT_TRUE(runTask(s->refresh()));
        // In the `stored` case the service keeps the commit and then reports the timeout, which is
        // what a lost answer looks like to the session.
        remote->commitScript.push_back(
            {server == Server::stored ? FakeLedgerRemote::Step::storeThenFail : FakeLedgerRemote::Step::fail,
             "CONNECTION_TIMEOUT",
             {}});
        EXPECT_FALSE(runTask(s->save(bump)));
        ASSERT_TRUE(s->pending());
        // The ledger the pending commit would produce, kept to compare with what reconcile
        // confirms.
        const LedgerPtr wouldBe = s->pending()->ledger();
        if (server == Server::otherWrite) {
            // A different revision 3 (quota 99) takes the place the pending commit was meant to
            // fill.
            put(stored(3, 99));
        }
        // Reconcile reads the server instead of sending again. If the server holds the pending
        // commit's revision, reconcile confirms it. If the server is still below that revision,
        // the commit stays pending and the error is SYNC_UNCONFIRMED. If the revision was written
        // by someone else, reconcile ends in a conflict and drops the pending commit.
        const bool ok = runTask(s->reconcile());
        switch (server) {
        case Server::stored:
            EXPECT_TRUE(ok);
            EXPECT_FALSE(s->pending());
            EXPECT_EQ(*s->ledger(), *wouldBe);
            EXPECT_EQ(s->syncedRevision(), 3);
            EXPECT_FALSE(s->conflict());
            EXPECT_EQ(remote->sent.size(), 1u); // confirmed without sending again
            break;
        case Server::untouched:
            EXPECT_FALSE(ok);
            EXPECT_EQ(s->errorCode(), "SYNC_UNCONFIRMED");
            EXPECT_TRUE(s->pending());
            EXPECT_EQ(s->ledger()->revision(), 2);
            break;
        case Server::otherWrite:
            EXPECT_FALSE(ok);
            EXPECT_EQ(s->errorCode(), "REVISION_CONFLICT");
            EXPECT_FALSE(s->pending());
            EXPECT_TRUE(s->conflict());
            break;
        }
        EXPECT_FALSE(s->closed());
    }
}

TEST_F(LedgerSessionTest, AConflictBlocksSavesUntilARefreshSucceeds)
{
    put(stored(2));
    ASSERT_TRUE(runTask(session->refresh()));
    // Only the server moves to revision 3; the session still believes revision 2 is current.
    put(stored(3, 50)); // another device wrote
    // The commit is sent with expected revision 2, and the service refuses it, which opens the
    // conflict.
    EXPECT_FALSE(runTask(session->save(bump)));
    EXPECT_EQ(session->errorCode(), "REVISION_CONFLICT");
    EXPECT_TRUE(session->conflict());
    // While the conflict is open, save is refused locally; the single entry in `sent` is the first
    // attempt.
    EXPECT_FALSE(runTask(session->save(bump)));
    EXPECT_EQ(session->errorCode(), "REVISION_CONFLICT");
    EXPECT_EQ(remote->sent.size(), 1u);

    // A successful refresh adopts the other device's revision 3 and clears the conflict. The next
    // save then commits revision 4.
    ASSERT_TRUE(runTask(session->refresh()));
    EXPECT_FALSE(session->conflict());
    EXPECT_EQ(session->ledger()->defaultQuota(), 50);
    ASSERT_TRUE(runTask(session->save(bump)));
    EXPECT_EQ(remote->revision, 4);
}

TEST_F(LedgerSessionTest, AWrongCommitAnswerClosesAccess)
{
    put(stored(2));
    ASSERT_TRUE(runTask(session->refresh()));
    // The service answers the commit with a revision that is not the committed one; expecting 2
    // means revision 3 was due, not 5.
    remote->commitScript.push_back({FakeLedgerRemote::Step::answerText, {}, "{\"revision\":5}"});
    EXPECT_FALSE(runTask(session->save(bump)));
    EXPECT_EQ(session->errorCode(), "INVALID_LEDGER_RESPONSE");
    // An answer that does not match closes the session, and the pending commit is dropped with it.
    EXPECT_TRUE(session->closed());
    EXPECT_FALSE(session->pending());
}

TEST_F(LedgerSessionTest, LossOfAccessLocksAndCallsBackOnce)
{
    // Each of these account failures closes the session without setting an error code and calls
    // the access-lost callback.
    for (const char* code : {"AUTHENTICATION_REQUIRED", "SESSION_REVOKED", "SESSION_CHANGED"}) {
        SCOPED_TRACE(code);
        accessLost = 0;
        remote = std::make_shared<FakeLedgerRemote>(businessId);
        remote->accountFailure = code;
        auto s = open(key);
        EXPECT_FALSE(runTask(s->refresh()));
        EXPECT_TRUE(s->closed());
        EXPECT_FALSE(s->errorCode());
        EXPECT_FALSE(s->busy());
        EXPECT_EQ(accessLost, 1);
        // Once closed, refresh returns false at once and never reaches the account check, so both
        // the callback count and the account call count stay at 1.
        EXPECT_FALSE(runTask(s->refresh())); // closed: dropped, no second callback
        EXPECT_EQ(accessLost, 1);
        EXPECT_EQ(remote->accountCalls, 1);
    }
    // The account now names another business.
    accessLost = 0;
    remote = std::make_shared<FakeLedgerRemote>(businessId);
    // The account check succeeds but names a different business id. The session closes as lost
    // access and never reads the ledger.
    remote->accountBusinessId = QStringLiteral("0b1e1d52-8d55-4b8e-9a51-0c1f4f3f6d10");
    auto s = open(key);
    EXPECT_FALSE(runTask(s->refresh()));
    EXPECT_TRUE(s->closed());
    EXPECT_EQ(accessLost, 1);
    EXPECT_EQ(remote->reads, 0);
}

TEST_F(LedgerSessionTest, OneOperationAtATime)
{
    Gate gate;
    // The gate holds refresh inside its account check, so the session stays busy until the gate
    // opens.
    remote->holdAccount = &gate;
    auto first = session->refresh();
    EXPECT_TRUE(session->busy());
    EXPECT_FALSE(session->canWrite());
    // Calls made while busy fail at once, without an error code and without reaching the service.
    EXPECT_FALSE(runTask(session->save(bump)));
    EXPECT_FALSE(runTask(session->refresh()));
    EXPECT_FALSE(session->errorCode());
    gate.open();
    EXPECT_TRUE(runTask(std::move(first)));
    // Only the first refresh reached the account check, and no commit was sent.
    EXPECT_EQ(remote->accountCalls, 1);
    EXPECT_TRUE(remote->sent.empty());
}

TEST_F(LedgerSessionTest, ALockDuringACommitKeepsTheSessionClosed)
{
    put(stored(2));
    ASSERT_TRUE(runTask(session->refresh()));
    Gate gate;
    // Holds the commit inside the service after it is recorded in `sent` and before it is
    // answered.
    remote->holdCommit = &gate;
    auto saving = session->save(bump);
    // Sealing runs off the event loop; wait (in real time, the machine may be busy) until the
    // commit is on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !remote->sent.empty(); }, 10000));
    ASSERT_EQ(remote->sent.size(), 1u);
    // Locking while the commit is in flight closes the session at once.
    session->lock();
    gate.open(); // the service stores it and answers; the answer must be ignored
    EXPECT_FALSE(runTask(std::move(saving)));
    // The service did store revision 3, yet the session ignores the late answer. It keeps no
    // ledger, no pending commit and no error, and reports no lost access.
    EXPECT_EQ(remote->revision, 3);
    EXPECT_TRUE(session->closed());
    EXPECT_FALSE(session->ledger());
    EXPECT_FALSE(session->pending());
    EXPECT_FALSE(session->errorCode());
    EXPECT_FALSE(session->busy());
    EXPECT_FALSE(session->canWrite());
    EXPECT_EQ(accessLost, 0);
    EXPECT_FALSE(runTask(session->refresh()));
}

TEST_F(LedgerSessionTest, DisposeStopsNotifications)
{
    Gate gate;
    // Keeps refresh waiting in the account check so that dispose lands in the middle of the
    // operation.
    remote->holdAccount = &gate;
    QSignalSpy spy(session.get(), &LedgerSession::changed);
    auto refreshing = session->refresh();
    session->dispose();
    const int seen = spy.count(); // busy, and the lock
    EXPECT_EQ(seen, 2);
    gate.open();
    EXPECT_FALSE(runTask(std::move(refreshing)));
    // After dispose, the held refresh ends without emitting any further `changed`.
    EXPECT_EQ(spy.count(), seen);
    EXPECT_TRUE(session->closed());
    EXPECT_TRUE(session->disposed());
}

} // namespace

TEST_F(LedgerSessionTest, AFailedOperationLogsItsCodeButNoCustomerData)
{
    const std::string name = "SITI AMINAH";
    const std::string nik = "3201234567890123";
    // A change that handles a customer by name and NIK and is refused by the rules.
    const auto addCustomer = [&](const LedgerPtr& ledger) {
        // Rules with a fresh-id generator and the fixed clock. The unknown schedule id makes the
        // rules refuse the batch after they have handled the customer's name and NIK.
        const OrderRules rules([] { return newKorvilaId(); }, fixedNow);
        return rules.addBatch(ledger, {.expectedRevision = ledger->revision(),
                                       .today = Day(sys_days{2026y / April / 1}),
                                       .scheduleId = "no-such-schedule",
                                       .drafts = {CustomerOrderDraft({.name = name, .nik = nik})}});
    };
    struct Case
    {
        const char* label;
        std::function<LedgerPtr(const LedgerPtr&)> change;
        const char* commitFailure; // the in-memory service refuses the commit with this code
    };
    // One failure from the rules and two from the service. Each must log only its code.
    const Case cases[] = {{"rule refused", addCustomer, nullptr},
                          {"commit refused", bump, "REVISION_CONFLICT"},
                          {"service unreachable", bump, "SERVER_UNREACHABLE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        remote = std::make_shared<FakeLedgerRemote>(businessId);
        put(stored(2));
        auto s = open(key);
        ASSERT_TRUE(runTask(s->refresh()));
        if (c.commitFailure) {
            remote->commitScript.push_back({FakeLedgerRemote::Step::fail, c.commitFailure, {}});
        }
        // Captures whatever the save logs while this case runs.
        LogCapture log;
        EXPECT_FALSE(runTask(s->save(c.change)));
        ASSERT_TRUE(s->errorCode());
        if (c.commitFailure) {
            EXPECT_EQ(*s->errorCode(), c.commitFailure);
        }
        const QString text = log.text();
        // The log line is the fixed prefix followed by the final error code, whichever source
        // produced it.
        EXPECT_TRUE(text.contains(QStringLiteral("korvila.session: operation failed: %1")
                                      .arg(QString::fromStdString(*s->errorCode()))))
            << text.toStdString();
        // Neither the name in any letter case, nor the NIK, nor the NIK's first four digits may
        // appear in the log.
        EXPECT_FALSE(text.contains(QString::fromStdString(name), Qt::CaseInsensitive));
        EXPECT_FALSE(text.contains(QString::fromStdString(nik)));
        EXPECT_FALSE(text.contains(QStringLiteral("3201")));
    }
}

TEST(FailureCodes, EachGroupHoldsExactlyItsCodes)
{
    // signedOut is a subset of accessLost, which adds SESSION_CHANGED. The other groups do not
    // overlap.
    const std::vector<std::string_view> signedOut = {"AUTHENTICATION_REQUIRED", "SESSION_REVOKED"};
    const std::vector<std::string_view> accessLost = {"AUTHENTICATION_REQUIRED", "SESSION_REVOKED",
                                                      "SESSION_CHANGED"};
    const std::vector<std::string_view> unreachable = {"SERVER_UNREACHABLE", "CONNECTION_FAILED",
                                                       "CONNECTION_TIMEOUT", "SECURE_CONNECTION_FAILED",
                                                       "SERVICE_UNAVAILABLE"};
    const std::vector<std::string_view> untrusted = {
        "INVALID_LEDGER_DOCUMENT", "INVALID_LEDGER_RESPONSE", "AUTHENTICATION_FAILED", "CONTEXT_MISMATCH",
        "INVALID_ENVELOPE",        "INVALID_COMPRESSION",     "INVALID_DOCUMENT"};
    // Every code of any group, plus near misses that belong to none.
    std::vector<std::string_view> all = {"SYNC_FAILED",      "REVISION_CONFLICT", "INVALID_LEDGER",
                                         "ACCOUNT_CONFLICT", "session_revoked",   ""};
    // Appends every group's codes. Codes listed in two groups appear twice in `all`, which only
    // repeats a check.
    for (const auto* group : {&signedOut, &accessLost, &unreachable, &untrusted}) {
        all.insert(all.end(), group->begin(), group->end());
    }
    const auto in = [](const std::vector<std::string_view>& group, std::string_view code) {
        return std::find(group.begin(), group.end(), code) != group.end();
    };
    // Each code is tested against all four predicates, so a code missing from a group and a code
    // wrongly added to one both fail.
    for (const std::string_view code : all) {
        SCOPED_TRACE(std::string(code));
        EXPECT_EQ(isSignedOut(code), in(signedOut, code));
        EXPECT_EQ(isAccessLost(code), in(accessLost, code));
        EXPECT_EQ(isUnreachable(code), in(unreachable, code));
        EXPECT_EQ(isUntrusted(code), in(untrusted, code));
    }
}

TEST(FailureCodes, TheSessionKnowsItsOwnFailuresAndNamesTheRestSyncFailed)
{
    // SessionFailure, VaultFailure and AccountFailure give up their own code. Any other exception
    // is reported as SYNC_FAILED.
    EXPECT_EQ(failureCode(std::make_exception_ptr(SessionFailure(sessionCodes::SYNC_UNCONFIRMED))),
              "SYNC_UNCONFIRMED");
    EXPECT_EQ(failureCode(std::make_exception_ptr(VaultFailure(vaultCodes::INVALID_ENVELOPE))),
              "INVALID_ENVELOPE");
    EXPECT_EQ(failureCode(std::make_exception_ptr(AccountFailure(accountCodes::SESSION_REVOKED))),
              "SESSION_REVOKED");
    // Other failures with a code (a store, a JSON text) are still one code for the screen.
    EXPECT_EQ(failureCode(std::make_exception_ptr(SecureStoreFailure())), "SYNC_FAILED");
    EXPECT_EQ(failureCode(std::make_exception_ptr(std::runtime_error("x"))), "SYNC_FAILED");
    // Callers that handle the vault's failures also handle the session's own.
    EXPECT_THROW(throw SessionFailure(sessionCodes::SESSION_CHANGED), VaultFailure);
}
