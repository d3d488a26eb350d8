// Monthly archives in the session: sealing and opening with the data key (bound to the business
// and the month), SessionArchives (listed and opened once, forgotten on lock, failures as codes)
// and the archiving run's order of work against the in-memory service.

#include "ClosedBooks.h"
#include "FakeLedgerRemote.h"
#include "domain/BookClosing.h"
#include "domain/Ids.h"
#include "domain/OrderRules.h"
#include "session/ArchiveSealing.h"
#include "session/BookCloser.h"
#include "session/SessionArchives.h"
#include "session/SessionCodes.h"
#include "support/RunTask.h"
#include "testing/Gate.h"
#include "vault/VaultCipher.h"
#include "vault/VaultFailure.h"

#include <QTest>
#include <gtest/gtest.h>
#include <set>

using namespace korvila;
using namespace korvila::test;
using namespace std::chrono;

namespace {

// The same id names the business account and serves as the tenant in every archive and ledger
// binding these tests seal or open.
const QString businessId = QStringLiteral("3f0c6a52-8d55-4b8e-9a51-0c1f4f3f6d10");
const std::string tenant = businessId.toStdString();

// A set makes ledger comparisons ignore unit order, so tests check only which units ended up
// where.
std::set<std::string> unitIds(const Ledger& ledger)
{
    std::set<std::string> ids;
    for (const UnitPtr& u : ledger.units())
        ids.insert(u->id());
    return ids;
}

// The archive of `period` cut from the closed books.
LedgerPtr archiveOf(std::string_view period)
{
    // Only the archive half of the split is kept; the live half is dropped, so each call cuts a
    // fresh copy from the closed books.
    return BookClosing::splitForArchive(*closedBooks(), 1, period, closedBooksToday()).archive;
}

class ArchivesTest : public ::testing::Test
{
protected:
    // Each test gets a new data key, and the service is seeded with the closed books sealed under
    // it before the session opens, so the first refresh can succeed.
    void SetUp() override
    {
        ensureCoreApplication();
        key = VaultCipher().newDataKey();
        remote = std::make_shared<FakeLedgerRemote>(businessId);
        put(closedBooks());
        session = open();
    }

    // Every session here shares the key, the remote and a clock fixed at three hours past
    // closedBooksToday, so sessions opened later in a test see the same instant; the callback only
    // counts lost access.
    LedgerSessionPtr open()
    {
        return makeLedgerSession(
            BusinessAccount(businessId, QStringLiteral("Pangkalan Uji"), true), key, [this] { ++accessLost; },
            remote, QStringLiteral("https://korvila.example/"), businessId,
            [] { return Instant(closedBooksToday() + hours(3)); });
    }

    // The sealed ledger is stored under its own revision, so the fake service serves whatever was
    // put last at that revision.
    void put(const LedgerPtr& ledger) { remote->store(ledger->revision(), sealLedger(*ledger, key, tenant)); }

    // The service's ledger, read by a fresh session.
    LedgerPtr served()
    {
        auto reader = open();
        // EXPECT rather than ASSERT because the helper returns a value; on failure the caller
        // still gets whatever ledger the reader holds, and the error code is printed.
        EXPECT_TRUE(runTask(reader->refresh())) << reader->errorCode().value_or("");
        return reader->ledger();
    }

    // The archives pointer is filled through the reference so the test can use the same
    // SessionArchives the closer shares ownership of.
    BookCloser closer(const LedgerSessionPtr& s, std::shared_ptr<SessionArchives>& archives)
    {
        archives = std::make_shared<SessionArchives>(s);
        return BookCloser(s, archives);
    }

    SecretBytes key;
    std::shared_ptr<FakeLedgerRemote> remote;
    LedgerSessionPtr session;
    int accessLost = 0;
};

// ---- sealing ----------------------------------------------------------------------------------

TEST(ArchiveSealing, MonthAndPeriodKeys)
{
    // Months use a dash and periods an underscore; the two functions convert between them.
    EXPECT_EQ(archiveMonth("2026_03"), "2026-03");
    EXPECT_EQ(archivePeriod("2026-03"), "2026_03");
    // Every malformed form, including out-of-range months 00 and 13, maps to an empty string in
    // both directions.
    for (const char* bad : {"2026-3", "2026_13", "2026/03", "26_03x", "", "2026_00", "abcd_03"}) {
        EXPECT_EQ(archiveMonth(bad), "") << bad;
        EXPECT_EQ(archivePeriod(bad), "") << bad;
    }
}

TEST(ArchiveSealing, OpensOnlyAsItsOwnMonthOfItsOwnBusiness)
{
    const SecretBytes key = VaultCipher().newDataKey();
    const LedgerPtr january = archiveOf("2026_01");
    const std::string sealed = sealArchive(*january, key, tenant);
    // Parses the envelope text and opens it; failures surface as a thrown VaultFailure carrying a
    // code.
    const auto open = [&](const std::string& text, const SecretBytes& k, const std::string& t,
                          const char* period) {
        const auto document = json::Document::parse(text);
        return openArchive(document.root(), k, t, period);
    };

    const LedgerPtr back = open(sealed, key, tenant, "2026_01");
    EXPECT_TRUE(*back == *january);
    // The month is part of the envelope's object id, which is what the binding checks compare
    // against.
    EXPECT_NE(sealed.find("\"object_id\":\"archive-2026-01\""), std::string::npos);

    // An archive whose document holds another month than its binding says.
    const LedgerPtr december = archiveOf("2025_12");
    const VaultBinding januaryBinding = archiveBinding(tenant, "2026_01");
    // Sealed with January's binding but carrying December's document, so the cryptographic check
    // passes and only the content check can reject it.
    const std::string mislabelled = VaultCipher()
                                        .sealDocumentText(LedgerCodec::toDocument(*december), januaryBinding,
                                                          key, EnvelopeVersion::compressed)
                                        .toJson();

    struct Case
    {
        const char* name;
        std::string envelope;
        const SecretBytes* key;
        std::string tenant;
        const char* period;
        std::string_view code;
    };
    const SecretBytes otherKey = VaultCipher().newDataKey();
    // The first three cases fail on the binding (month, tenant, or a live-ledger object), the
    // wrong key fails authentication, and the mislabelled archive gets past the vault and fails as
    // an invalid archive.
    const std::vector<Case> cases = {
        {"another month", sealed, &key, tenant, "2026_02", vaultCodes::CONTEXT_MISMATCH},
        {"another business", sealed, &key, "0b7f3c2a-5d1e-4a8b-9c6f-2e4d8a1b3c5d", "2026_01",
         vaultCodes::CONTEXT_MISMATCH},
        {"the live ledger", sealLedger(*closedBooks(), key, tenant, 1), &key, tenant, "2026_01",
         vaultCodes::CONTEXT_MISMATCH},
        {"another key", sealed, &otherKey, tenant, "2026_01", vaultCodes::AUTHENTICATION_FAILED},
        {"another month inside", mislabelled, &key, tenant, "2026_01", accountCodes::INVALID_ARCHIVE},
    };
    // Each case must throw; reaching ADD_FAILURE means it opened. An exception other than
    // VaultFailure would escape the loop and fail the test.
    for (const Case& c : cases) {
        try {
            open(c.envelope, *c.key, c.tenant, c.period);
            ADD_FAILURE() << c.name << " opened";
        } catch (const VaultFailure& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
        }
    }
}

TEST_F(ArchivesTest, AnArchiveNeverOpensAsTheLiveLedger)
{
    // Revision 1 on both sides: only the object in the binding tells them apart.
    remote->store(1, sealArchive(*archiveOf("2026_01"), key, tenant));
    // The archive is stored at the revision the session will fetch, yet refresh must fail with
    // CONTEXT_MISMATCH instead of loading it.
    EXPECT_FALSE(runTask(session->refresh()));
    EXPECT_EQ(session->errorCode(), std::string(vaultCodes::CONTEXT_MISMATCH));
}

// ---- SessionArchives --------------------------------------------------------------------------

TEST_F(ArchivesTest, ListsAndOpensOnceAndForgetsOnLock)
{
    ASSERT_TRUE(runTask(session->refresh()));
    // The service is keyed by month (dash form), while SessionArchives is asked by period
    // (underscore form).
    remote->archives.stored[QStringLiteral("2026-01")] = sealArchive(*archiveOf("2026_01"), key, tenant);
    SessionArchives archives(session);
    // Before any listing, knownMonths is empty rather than an empty list.
    EXPECT_FALSE(archives.knownMonths());

    // Two passes: the second must be served from the session's cache, which is why the list and
    // read counters stay at 1.
    for (int i = 0; i < 2; ++i) {
        const ArchivedMonths months = runTask(archives.months());
        EXPECT_EQ(months.code, "");
        EXPECT_EQ(months.periods, std::vector<std::string>{"2026_01"});
        const ArchiveRead read = runTask(archives.open("2026_01"));
        ASSERT_TRUE(read.ledger) << read.code;
        EXPECT_EQ(unitIds(*read.ledger), (std::set<std::string>{"u4", "u5", "u6"}));
    }
    EXPECT_EQ(remote->archiveLists, 1);
    EXPECT_EQ(remote->archiveReads, 1);
    EXPECT_EQ(archives.knownMonths(), std::vector<std::string>{"2026_01"});

    // Locking drops opened archives and the known months; a later open answers SESSION_CHANGED
    // without touching the service, as the unchanged read count shows.
    session->lock();
    EXPECT_EQ(archives.openedCount(), 0u);
    EXPECT_FALSE(archives.knownMonths());
    EXPECT_EQ(runTask(archives.open("2026_01")).code, sessionCodes::SESSION_CHANGED);
    EXPECT_EQ(remote->archiveReads, 1);
}

TEST_F(ArchivesTest, ReadFailuresComeBackAsCodes)
{
    ASSERT_TRUE(runTask(session->refresh()));
    SessionArchives archives(session);
    // Sealed under another tenant, so opening fails on the binding, not on the key.
    remote->archives.stored[QStringLiteral("2026-01")] =
        sealArchive(*archiveOf("2026_01"), key, "someone-else");
    // Not a valid envelope at all, which gives INVALID_ENVELOPE.
    remote->archives.stored[QStringLiteral("2025-12")] = R"({"v":2,"broken":true})";
    struct Case
    {
        const char* period;
        std::string_view code;
    };
    // 2025_11 is not stored at all, and the dash form 2025-12 is not a valid period, so it comes
    // back as INVALID_ARCHIVE even though that month is stored.
    for (const Case& c :
         {Case{"2025_11", accountCodes::ARCHIVE_NOT_FOUND}, Case{"2026_01", vaultCodes::CONTEXT_MISMATCH},
          Case{"2025_12", vaultCodes::INVALID_ENVELOPE}, Case{"2025-12", accountCodes::INVALID_ARCHIVE}}) {
        const ArchiveRead read = runTask(archives.open(c.period));
        EXPECT_FALSE(read.ledger) << c.period;
        EXPECT_EQ(read.code, c.code) << c.period;
    }
    // A bad archive does not make the live ledger untrustworthy.
    EXPECT_FALSE(session->closed());
}

// ---- the archiving run ------------------------------------------------------------------------

TEST_F(ArchivesTest, RunMovesEveryClosedMonthOldestFirst)
{
    ASSERT_TRUE(runTask(session->refresh()));
    std::shared_ptr<SessionArchives> archives;
    BookCloser run = closer(session, archives);
    // Qualifying months are listed oldest first, and that is also the write order checked below.
    EXPECT_EQ(run.qualifyingMonths(), (std::vector<std::string>{"2025_12", "2026_01"}));

    ASSERT_TRUE(runTask(run.run()));
    EXPECT_EQ(run.lastOutcome()->months, 2);
    // Three units per month: December's and January's together make six.
    EXPECT_EQ(run.lastOutcome()->units, 6u);
    EXPECT_EQ(remote->archiveWrites, (std::vector<QString>{"2025-12", "2026-01"}));
    EXPECT_TRUE(run.qualifyingMonths().empty());

    const LedgerPtr live = served();
    EXPECT_EQ(unitIds(*live), (std::set<std::string>{"u7", "u8", "u9"}));
    // Revision 3: the seeded revision 1 plus one live commit per archived month.
    EXPECT_EQ(live->revision(), 3);
    // What the run wrote opens in a fresh session's archives, and live + archives is the whole.
    auto reader = open();
    ASSERT_TRUE(runTask(reader->refresh()));
    SessionArchives fresh(reader);
    std::vector<LedgerPtr> both;
    for (const char* period : {"2025_12", "2026_01"}) {
        const ArchiveRead read = runTask(fresh.open(period));
        ASSERT_TRUE(read.ledger) << read.code;
        both.push_back(read.ledger);
    }
    // Merging live with both archives must give back exactly the units of the closed books, none
    // lost or doubled.
    EXPECT_EQ(unitIds(*BookClosing::mergeForReading(*live, both)), unitIds(*closedBooks()));
}

TEST_F(ArchivesTest, NothingClosedWritesNothing)
{
    // Serves the live half left after cutting out December and then January, so no month qualifies
    // when the run starts.
    put(BookClosing::splitForArchive(
            *BookClosing::splitForArchive(*closedBooks(), 1, "2025_12", closedBooksToday()).live, 2,
            "2026_01", closedBooksToday())
            .live);
    ASSERT_TRUE(runTask(session->refresh()));
    std::shared_ptr<SessionArchives> archives;
    BookCloser run = closer(session, archives);
    EXPECT_FALSE(run.automaticRunDue());
    ASSERT_TRUE(runTask(run.run()));
    EXPECT_EQ(run.lastOutcome()->months, 0);
    EXPECT_TRUE(remote->archiveWrites.empty());
    // Neither an archive write nor a live commit is sent when there is nothing to move.
    EXPECT_TRUE(remote->sent.empty());
}

TEST_F(ArchivesTest, ALostWriteAnswerIsReadBackNotWrittenAgain)
{
    ASSERT_TRUE(runTask(session->refresh()));
    // The first archive write is stored by the service but its answer is lost as a network error;
    // the run must read the archive back and carry on.
    remote->archiveScript.push_back({FakeLedgerRemote::Step::storeThenFail, "NETWORK_ERROR", {}});
    std::shared_ptr<SessionArchives> archives;
    BookCloser run = closer(session, archives);
    ASSERT_TRUE(runTask(run.run())) << run.lastOutcome()->code;
    // Each month appears once among the writes, so the lost answer did not lead to a second write
    // of December.
    EXPECT_EQ(remote->archiveWrites, (std::vector<QString>{"2025-12", "2026-01"}));
    EXPECT_EQ(remote->archives.stored.size(), 2u);
    EXPECT_EQ(unitIds(*served()), (std::set<std::string>{"u7", "u8", "u9"}));
}

TEST_F(ArchivesTest, ALostLiveCommitLeavesBothPlacesAndTheNextRunFinishes)
{
    ASSERT_TRUE(runTask(session->refresh()));
    // The first live commit never reaches the service (the application then stops).
    remote->commitScript.push_back({FakeLedgerRemote::Step::fail, "NETWORK_ERROR", {}});
    std::shared_ptr<SessionArchives> archives;
    BookCloser first = closer(session, archives);
    // The run stops at December's commit and reports that period; December's archive is already
    // stored.
    EXPECT_FALSE(runTask(first.run()));
    EXPECT_EQ(first.lastOutcome()->code, "NETWORK_ERROR");
    EXPECT_EQ(first.lastOutcome()->period, "2025_12");
    EXPECT_EQ(remote->archives.stored.size(), 1u);

    // The next start: the December units are live and archived; reading shows each once.
    auto next = open();
    ASSERT_TRUE(runTask(next->refresh()));
    // After the failed commit the live ledger still holds every unit, so December's units sit both
    // live and archived.
    EXPECT_EQ(unitIds(*next->ledger()), unitIds(*closedBooks()));
    std::shared_ptr<SessionArchives> nextArchives;
    BookCloser second = closer(next, nextArchives);
    const ArchiveRead december = runTask(nextArchives->open("2025_12"));
    ASSERT_TRUE(december.ledger);
    // mergeForReading shows each duplicated unit once, so the count matches the closed books.
    EXPECT_EQ(BookClosing::mergeForReading(*next->ledger(), {december.ledger})->units().size(),
              closedBooks()->units().size());

    // Both months count in the second run, but the writes list shows only January was written now,
    // so December's stored archive was reused.
    ASSERT_TRUE(runTask(second.run())) << second.lastOutcome()->code;
    EXPECT_EQ(second.lastOutcome()->months, 2);
    EXPECT_EQ(remote->archiveWrites, (std::vector<QString>{"2025-12", "2026-01"}));
    EXPECT_EQ(unitIds(*served()), (std::set<std::string>{"u7", "u8", "u9"}));
}

TEST_F(ArchivesTest, AnOrderChangedDuringTheRunStaysAndTheCommitIsAnOrdinarySave)
{
    ASSERT_TRUE(runTask(session->refresh()));
    // The gate holds each archive write until it is opened, keeping the run paused mid-way.
    Gate gate;
    remote->holdArchiveWrite = &gate;
    std::shared_ptr<SessionArchives> archives;
    BookCloser run = closer(session, archives);
    bool finished = false;
    // The run is wrapped in a task that sets finished when it ends, so the test can keep driving
    // the event loop and save while the run is held.
    auto running = [](BookCloser* closer, bool* done) -> QCoro::Task<> {
        auto running = closer->run();
        co_await std::move(running);
        *done = true;
    }(&run, &finished);
    // Wait until December's write has started, so the save below lands during the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !remote->archiveWrites.empty(); }, 5000));

    // The operator hands over a March order while December's archive is on its way.
    const OrderRules rules(newKorvilaId, session->clock());
    // The save checks both the ledger and unit revisions, so it succeeds only if the run has not
    // committed yet.
    ASSERT_TRUE(runTask(session->save([&rules](const LedgerPtr& l) {
        return rules.confirmPickup(l, {.expectedRevision = l->revision(),
                                       .expectedUnitRevision = l->findUnit("u8")->revision(),
                                       .today = closedBooksToday(),
                                       .unitId = "u8"});
    }))) << session->errorCode().value_or("");
    // The hold is cleared before the gate opens, so January's write is not held as well.
    remote->holdArchiveWrite = nullptr; // January's write goes through at once
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    ASSERT_EQ(run.lastOutcome()->code, "");

    const LedgerPtr live = served();
    EXPECT_EQ(unitIds(*live), (std::set<std::string>{"u7", "u8", "u9"}));
    EXPECT_TRUE(live->findUnit("u8")->pickedUp());
    // Revision 4: seeded 1, then the pickup, then one commit each for December and January.
    EXPECT_EQ(live->revision(), 4); // the pickup, then one commit per month
}

} // namespace
