// The in-memory ledger remote's archives answer as the account service does, so that session
// tests against it mean the same against the service: written once, bound to the business and
// month, listed oldest first, and a lost answer leaves the archive stored.

#include "FakeLedgerRemote.h"
#include "account/AccountFailure.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

// The business the fake serves; envelopes sealed for any other tenant must be refused.
const QString businessId = QStringLiteral("3f0c6a52-8d55-4b8e-9a51-0c1f4f3f6d10");

// Builds an envelope's JSON by hand with chosen tenant, object id and revision. Changing `fill`
// keeps every length the same but changes the bytes, so a different envelope has the same size.
std::string sealedFor(const QString& tenant, const std::string& object, int revision = 1, char fill = 'A')
{
    return "{\"v\":1,\"suite\":\"AES-256-GCM\",\"tenant_id\":\"" + tenant.toStdString() +
           "\",\"object_id\":\"" + object + "\",\"revision\":" + std::to_string(revision) +
           ",\"key_epoch\":1,\"purpose\":\"document\",\"nonce\":\"" + std::string(16, fill) +
           "\",\"ciphertext\":\"" + std::string(64, fill) + "\",\"tag\":\"" + std::string(22, fill) + "\"}";
}

// Success yields the response text and an AccountFailure yields its code. Any other exception
// still escapes and fails the test.
std::string outcome(QCoro::Task<ResponseBody> task)
{
    try {
        return runTask(std::move(task)).text();
    } catch (const AccountFailure& failure) {
        return failure.code();
    }
}

TEST(FakeArchives, AnswerAsTheServiceDoes)
{
    FakeLedgerRemote remote(businessId);
    // Calls go through the LedgerRemote interface, as a session would make them.
    LedgerRemote& r = remote;
    const auto march = sealedFor(businessId, "archive-2026-03");
    const auto written = R"({"month":"2026-03","bytes":)" + std::to_string(march.size()) + "}";
    struct Case
    {
        const char* month;
        std::string envelope;
        std::string expected;
    };
    // Identical bytes for a stored month answer again, while different bytes conflict. An envelope
    // is refused unless its object id names the same month, its revision is 1 and its tenant
    // matches. A month of 13 is refused as input, and an older month is accepted in any order.
    const Case cases[] = {
        {"2026-03", march, written},
        {"2026-03", march, written}, // a retry of a lost answer
        {"2026-03", sealedFor(businessId, "archive-2026-03", 1, 'Q'), "ARCHIVE_CONFLICT"},
        {"2026-04", march, "INVALID_ARCHIVE"},
        {"2026-04", sealedFor(businessId, "business-ledger"), "INVALID_ARCHIVE"},
        {"2026-04", sealedFor(businessId, "archive-2026-04", 2), "INVALID_ARCHIVE"},
        {"2026-04", sealedFor(QStringLiteral("other-business"), "archive-2026-04"), "INVALID_ARCHIVE"},
        {"2026-13", sealedFor(businessId, "archive-2026-13"), "INPUT_NOT_ACCEPTED"},
        {"2025-11", sealedFor(businessId, "archive-2025-11"), ""},
    };
    for (const auto& c : cases) {
        const auto got = outcome(r.writeArchive(c.month, c.envelope));
        if (c.expected.empty())
            EXPECT_EQ(got.rfind("{\"month\":", 0), 0u) << c.month;
        else
            EXPECT_EQ(got, c.expected) << c.month << " " << c.envelope.substr(0, 120);
    }
    // Only the two accepted months are listed, oldest first, each with the size of its envelope.
    EXPECT_EQ(outcome(r.listArchives()),
              R"({"archives":[{"month":"2025-11","bytes":)" + std::to_string(march.size()) +
                  R"(},{"month":"2026-03","bytes":)" + std::to_string(march.size()) + "}]}");
    // The stored envelope comes back verbatim.
    EXPECT_EQ(outcome(r.readArchive("2026-03")), R"({"month":"2026-03","envelope":)" + march + "}");
    EXPECT_EQ(outcome(r.readArchive("2026-04")), "ARCHIVE_NOT_FOUND");
    // A month without two digits is refused before any lookup.
    EXPECT_EQ(outcome(r.readArchive("2026-4")), "INPUT_NOT_ACCEPTED");
}

TEST(FakeArchives, ALostAnswerLeavesTheArchiveStored)
{
    FakeLedgerRemote remote(businessId);
    // First write: stored, then the answer is lost. Second: refused without storing. The third
    // finds the script empty and answers normally.
    remote.archiveScript.push_back({FakeLedgerRemote::Step::storeThenFail, "CONNECTION_FAILED", {}});
    remote.archiveScript.push_back({FakeLedgerRemote::Step::fail, "SERVER_UNREACHABLE", {}});
    const auto march = sealedFor(businessId, "archive-2026-03");
    EXPECT_EQ(outcome(remote.writeArchive("2026-03", march)), "CONNECTION_FAILED");
    EXPECT_EQ(remote.archives.stored.count("2026-03"), 1u);
    EXPECT_EQ(outcome(remote.writeArchive("2026-03", march)), "SERVER_UNREACHABLE");
    // The retry resends identical bytes to an already stored month, so it is answered, not refused
    // as a conflict.
    EXPECT_EQ(outcome(remote.writeArchive("2026-03", march)).rfind("{\"month\":\"2026-03\"", 0), 0u);
    // Every attempt is recorded, including the two that failed.
    EXPECT_EQ(remote.archiveWrites.size(), 3u);
}

} // namespace
