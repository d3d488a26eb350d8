// Monthly archives through the service in process: written once, listed and read by month, bound
// to their business and month, counted in the quota beside the ledger and never trimmed with its
// history, with the ledger's access rules, body limit and rate limit.

#include "TestSupport.h"
#include "VaultShape.h"

#include <atomic>
#include <thread>
#include <vector>

namespace korvila::server::test {
namespace {

class Archives : public ::testing::Test
{
protected:
    explicit Archives(Harness::Options options = {}) : h_(options) {}
    void SetUp() override
    {
        t_ = h_.signUp("maya@example.com");
        business_ = h_.withBusiness(t_);
        ASSERT_EQ(
            h_.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business_) + "}", t_.access).status,
            200);
    }
    Answer write(const std::string& month, const std::string& envelopeJson)
    {
        return h_.post("/api/vault/archives", archiveBody(month, envelopeJson), t_.access);
    }
    Answer commit(std::int64_t expected, std::size_t bytes)
    {
        return h_.post("/api/vault/ledger",
                       commitBody(newUuid(), expected,
                                  envelope({business_, "business-ledger", expected + 1, "document", bytes})),
                       t_.access);
    }
    std::int64_t stored(const std::string& table) { return count(h_.db(), "SELECT COUNT(*) FROM " + table); }

    Harness h_;
    Harness::Tokens t_;
    std::string business_;
};

TEST_F(Archives, AreWrittenOnceListedOldestFirstAndRead)
{
    EXPECT_EQ(h_.get("/api/vault/archives", t_.access).body, "{\"archives\":[]}");
    const auto february = archiveEnvelope(business_, "2026-02");
    auto first = write("2026-02", february);
    ASSERT_EQ(first.status, 201) << first;
    EXPECT_EQ(first.body, "{\"month\":\"2026-02\",\"bytes\":" + std::to_string(february.size()) + "}");

    // A lost answer: the same envelope again, even with its members in another order, gets the
    // same answer; any other envelope for the month is a conflict and changes nothing.
    auto doc = json::Document::parse(february);
    json::Writer reordered;
    reordered.beginObject();
    for (auto key : {"tag", "ciphertext", "nonce", "purpose", "key_epoch", "revision", "object_id",
                     "tenant_id", "suite", "v"})
        reordered.key(key).value(doc.root().get(key));
    reordered.endObject();
    auto retry = write("2026-02", reordered.text());
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(retry.body, first.body);
    auto conflict = write("2026-02", archiveEnvelope(business_, "2026-02"));
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.body, "{\"code\":\"ARCHIVE_CONFLICT\"}");

    // A compressed (version 2) envelope is an archive as well.
    auto january = archiveEnvelope(business_, "2025-12");
    january.replace(january.find("\"v\":1"), 5, "\"v\":2");
    ASSERT_EQ(write("2025-12", january).status, 201);
    EXPECT_EQ(h_.get("/api/vault/archives", t_.access).body,
              "{\"archives\":[{\"month\":\"2025-12\",\"bytes\":" + std::to_string(january.size()) +
                  "},{\"month\":\"2026-02\",\"bytes\":" + std::to_string(february.size()) + "}]}");
    EXPECT_EQ(h_.get("/api/vault/archives/2026-02", t_.access).body,
              "{\"month\":\"2026-02\",\"envelope\":" + february + "}");
    EXPECT_EQ(h_.get("/api/vault/archives/2025-12", t_.access).body,
              "{\"month\":\"2025-12\",\"envelope\":" + january + "}");
    auto missing = h_.get("/api/vault/archives/2026-01", t_.access);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "{\"code\":\"ARCHIVE_NOT_FOUND\"}");
    EXPECT_EQ(stored("ledger_archives"), 2);
}

// The binding is checked as strictly as the ledger's: an archive stored as another month or as
// the ledger, the ledger stored as an archive, and malformed months are all refused.
TEST_F(Archives, WrongBindingAndMalformedBodiesAreRefused)
{
    const auto good = archiveEnvelope(business_, "2026-01");
    auto swap = [&](const std::string& from, const std::string& to) {
        auto s = good;
        auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return archiveBody("2026-01", s.replace(at, from.size(), to));
    };
    const std::string bodies[] = {
        "",
        "[]",
        "{\"month\":\"2026-01\"}",
        "{\"envelope\":" + good + "}",
        "{\"month\":\"2026-01\",\"envelope\":" + good + ",\"x\":1}",
        "{\"month\":202601,\"envelope\":" + good + "}",
        "{\"month\":\"2026-01\",\"envelope\":null}",
        archiveBody("2026-02", good),                                        // month A as month B
        archiveBody("2026-01", envelope({business_, "business-ledger", 1})), // the ledger as an archive
        archiveBody("2026-01", envelope({business_, "archive-2026-01", 2})), // revision 2
        archiveBody("2026-01", envelope({business_, "archive-2026-01", 1, "dataKey", 32})),
        archiveBody("2026-01", archiveEnvelope("0f0e0d0c-1111-4222-8333-444455556666", "2026-01")),
        archiveBody("2026-01",
                    envelope({business_, "archive-2026-01", 1, "document", maxCiphertextBytes + 3})),
        swap("\"key_epoch\":1", "\"key_epoch\":2"),
        swap("\"v\":1", "\"v\":3"),
        swap("\"nonce\":\"", "\"nonce\":\"=="),
        // Malformed months, each with an envelope sealed for exactly that text.
        archiveBody("2026-13", archiveEnvelope(business_, "2026-13")),
        archiveBody("2026-00", archiveEnvelope(business_, "2026-00")),
        archiveBody("2026-1", archiveEnvelope(business_, "2026-1")),
        archiveBody("26-01", archiveEnvelope(business_, "26-01")),
        archiveBody("2026-01-01", archiveEnvelope(business_, "2026-01-01")),
        archiveBody("2026_01", archiveEnvelope(business_, "2026_01")),
        archiveBody("+026-01", good),
    };
    for (const auto& body : bodies) {
        auto a = h_.post("/api/vault/archives", body, t_.access);
        EXPECT_EQ(a.status, 400) << body.substr(0, 160);
        EXPECT_EQ(a.body, "{\"code\":\"INVALID_ARCHIVE\"}") << body.substr(0, 160);
    }
    // An archive cannot be committed as the ledger.
    EXPECT_EQ(h_.post("/api/vault/ledger", commitBody("r1", 0, envelope({business_, "archive-2026-01", 1})),
                      t_.access)
                  .code(),
              "INVALID_LEDGER");
    EXPECT_EQ(stored("ledger_archives"), 0);
    EXPECT_EQ(stored("ledger_revisions"), 0);

    // A malformed month in the path is refused like any malformed request.
    for (const char* path : {"/api/vault/archives/2026-13", "/api/vault/archives/2026-1",
                             "/api/vault/archives/", "/api/vault/archives/2026-01/x",
                             "/api/vault/archives/..%2F2026-01", "/api/vault/archives/2026-01%00"}) {
        auto a = h_.get(path, t_.access);
        EXPECT_EQ(a.status, 400) << path;
        EXPECT_EQ(a.body, "{\"code\":\"INVALID_REQUEST\"}") << path;
    }
    EXPECT_EQ(h_.post("/api/vault/archives/2026-01", good, t_.access).status, 404);
    for (const char* method : {"PUT", "DELETE"})
        EXPECT_EQ(h_.service()
                      .handle(method, "/api/vault/archives", archiveBody("2026-01", good),
                              "Bearer " + t_.access, "127.0.0.1")
                      .status,
                  404)
            << method;
}

TEST_F(Archives, BelongToTheirBusinessAndNeedAnEnrolledOne)
{
    ASSERT_EQ(write("2026-01", archiveEnvelope(business_, "2026-01")).status, 201);
    for (const char* path : {"/api/vault/archives", "/api/vault/archives/2026-01"})
        EXPECT_EQ(h_.get(path).status, 401) << path;
    EXPECT_EQ(
        h_.post("/api/vault/archives", archiveBody("2026-02", archiveEnvelope(business_, "2026-02"))).status,
        401);

    // Without a business, then without an enrollment.
    auto other = h_.signUp("nina@example.com");
    auto refusals = [&](const std::string& code, const std::string& tenant) {
        for (const char* path : {"/api/vault/archives", "/api/vault/archives/2026-01"}) {
            auto a = h_.get(path, other.access);
            EXPECT_EQ(a.status, 409) << path;
            EXPECT_EQ(a.code(), code) << path;
        }
        auto w = h_.post("/api/vault/archives", archiveBody("2026-01", archiveEnvelope(tenant, "2026-01")),
                         other.access);
        EXPECT_EQ(w.status, 409);
        EXPECT_EQ(w.code(), code);
    };
    refusals("BUSINESS_NOT_CONFIGURED", business_);
    auto otherBusiness = h_.withBusiness(other);
    refusals("ENROLLMENT_REQUIRED", otherBusiness);

    // Enrolled: it sees only its own archives and cannot store one sealed for another business.
    ASSERT_EQ(
        h_.post("/api/vault/enrollment", "{\"bundle\":" + bundle(otherBusiness) + "}", other.access).status,
        200);
    EXPECT_EQ(h_.get("/api/vault/archives", other.access).body, "{\"archives\":[]}");
    EXPECT_EQ(h_.get("/api/vault/archives/2026-01", other.access).code(), "ARCHIVE_NOT_FOUND");
    EXPECT_EQ(h_.post("/api/vault/archives", archiveBody("2026-02", archiveEnvelope(business_, "2026-02")),
                      other.access)
                  .code(),
              "INVALID_ARCHIVE");
    // Its own month of the same name is its own archive.
    EXPECT_EQ(h_.post("/api/vault/archives",
                      archiveBody("2026-01", archiveEnvelope(otherBusiness, "2026-01")), other.access)
                  .status,
              201);
    EXPECT_EQ(stored("ledger_archives"), 2);
}

TEST_F(Archives, ConcurrentWritesOfOneMonthStoreOneEnvelope)
{
    Harness::Options unlimited;
    unlimited.rateLimits = false;
    h_.reopen(unlimited);
    // Eight devices with four different envelopes for one month, each sent twice.
    std::vector<std::string> envelopes;
    for (int i = 0; i < 4; ++i)
        envelopes.push_back(archiveEnvelope(business_, "2026-03", 20000));
    std::atomic<int> created{0}, repeated{0}, conflicts{0}, other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            auto a = write("2026-03", envelopes[i % 4]);
            if (a.status == 201)
                ++created;
            else if (a.status == 200)
                ++repeated;
            else if (a.status == 409 && a.code() == "ARCHIVE_CONFLICT")
                ++conflicts;
            else
                ++other;
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(created + repeated, 2); // the winner's twin gets the same answer
    EXPECT_EQ(conflicts, 6);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(stored("ledger_archives"), 1);
}

TEST_F(Archives, TheLargestArchiveFitsTheLedgerBodyLimit)
{
    auto largest = archiveEnvelope(business_, "2026-04", maxCiphertextBytes);
    ASSERT_EQ(write("2026-04", largest).status, 201);
    EXPECT_EQ(h_.get("/api/vault/archives/2026-04", t_.access).body,
              "{\"month\":\"2026-04\",\"envelope\":" + largest + "}");
    for (bool token : {true, false}) {
        // One byte over the limit is refused before the body is read; a large body is never
        // read without an accepted token.
        std::string head =
            "POST /api/vault/archives HTTP/1.1\r\nHost: x\r\n" +
            (token ? "Authorization: Bearer " + t_.access + "\r\n" : std::string()) +
            "Content-Length: " + std::to_string(token ? ledgerBodyLimit + 1 : ledgerBodyLimit) + "\r\n\r\n";
        auto received = exchange(h_.port(), head + std::string(16384, ' '));
        EXPECT_TRUE(received.starts_with(token ? "HTTP/1.1 413" : "HTTP/1.1 401")) << received.substr(0, 200);
    }
}

class ArchiveQuota : public Archives
{
protected:
    static Harness::Options quota()
    {
        Harness::Options o;
        o.ledgerQuotaBytes = 500 * 1024;
        return o;
    }
    ArchiveQuota() : Archives(quota()) {}
};

// Archives and the ledger share the business's quota; the ledger's history makes room first and an
// archive is never trimmed.
TEST_F(ArchiveQuota, ArchivesCountAndAreNeverTrimmed)
{
    auto bytes = [&](const std::string& table) {
        return count(h_.db(), "SELECT COALESCE(SUM(bytes), 0) FROM " + table);
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(commit(i, 75 * 1024).status, 200); // about 100 KiB of envelope each
    EXPECT_EQ(stored("ledger_revisions"), 3);

    // Two archived months of about 100 KiB each: the second pushes the oldest revision out.
    ASSERT_EQ(write("2026-01", archiveEnvelope(business_, "2026-01", 75 * 1024)).status, 201);
    EXPECT_EQ(stored("ledger_revisions"), 3);
    ASSERT_EQ(write("2026-02", archiveEnvelope(business_, "2026-02", 75 * 1024)).status, 201);
    EXPECT_EQ(stored("ledger_archives"), 2);
    EXPECT_EQ(stored("ledger_revisions"), 2);
    EXPECT_LE(bytes("ledger_revisions") + bytes("ledger_archives"), 500 * 1024);
    EXPECT_EQ(bytes("ledger_archives"), count(h_.db(), "SELECT SUM(length(envelope)) FROM ledger_archives"));

    // Further commits trim only the ledger's history.
    for (int i = 3; i < 6; ++i) {
        ASSERT_EQ(commit(i, 75 * 1024).status, 200);
        EXPECT_EQ(stored("ledger_archives"), 2);
        EXPECT_EQ(stored("ledger_revisions"), 2);
        EXPECT_LE(bytes("ledger_revisions") + bytes("ledger_archives"), 500 * 1024);
    }

    // What does not fit beside the archives and the current revision is refused with the
    // ledger's quota code and changes nothing.
    auto archive = write("2026-03", archiveEnvelope(business_, "2026-03", 160 * 1024));
    EXPECT_EQ(archive.status, 507);
    EXPECT_EQ(archive.body, "{\"code\":\"STORAGE_QUOTA_EXCEEDED\"}");
    auto ledger = commit(6, 160 * 1024);
    EXPECT_EQ(ledger.status, 507);
    EXPECT_EQ(ledger.body, "{\"code\":\"STORAGE_QUOTA_EXCEEDED\"}");
    EXPECT_EQ(stored("ledger_archives"), 2);
    EXPECT_EQ(stored("ledger_revisions"), 2);
    // A retry of a stored archive is still answered when the quota is full.
    EXPECT_EQ(h_.get("/api/vault/archives", t_.access).status, 200);
    auto again = h_.get("/api/vault/archives/2026-01", t_.access);
    auto doc = json::Document::parse(again.body);
    EXPECT_EQ(write("2026-01", canonicalEnvelope(doc.root().get("envelope"))).status, 200);
}

// Archive writes have their own allowance, as large as the commits': a run of archiving does not
// use up the operator's saves.
TEST_F(Archives, WritesAreRateLimitedApartFromCommits)
{
    for (int m = 0; m < 30; ++m) {
        char month[8];
        std::snprintf(month, sizeof month, "%04d-%02d", 2020 + m / 12, m % 12 + 1);
        ASSERT_EQ(write(month, archiveEnvelope(business_, month)).status, 201) << month;
    }
    auto limited = write("2030-01", archiveEnvelope(business_, "2030-01"));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.retryAfter, "60");
    EXPECT_EQ(commit(0, 64).status, 200);
    h_.clock().advance(60);
    EXPECT_EQ(write("2030-01", archiveEnvelope(business_, "2030-01")).status, 201);
}

} // namespace
} // namespace korvila::server::test
