// Enrollment and the sealed ledger through the service in process: shape and binding checks,
// idempotent commits, concurrency, bounded history, the storage quota and the body limits.

#include "TestSupport.h"
#include "VaultShape.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace korvila::server::test {
namespace {

// Fixture: each test gets its own Harness (a temporary database and a service on a loopback port),
// with maya signed up and owning a business. Enrollment is left to enroll(), so a test can first
// check what the vault does before it.
class Vault : public ::testing::Test
{
protected:
    Harness h_;
    // Replaced by tests that sign in again after moving the manual clock, so later requests use
    // the fresh token.
    Harness::Tokens t_;
    std::string business_;
    // Runs before every test body; the business id it stores is what every envelope below is
    // sealed for.
    void SetUp() override
    {
        t_ = h_.signUp("maya@example.com");
        business_ = h_.withBusiness(t_);
    }
    // Stores a bundle bound to business_. Until this succeeds, the ledger answers
    // ENROLLMENT_REQUIRED, as WithoutBusinessOrEnrollment checks.
    void enroll()
    {
        ASSERT_EQ(
            h_.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business_) + "}", t_.access).status,
            200);
    }
};

// Two guards, told apart by who asks: nina has no business at all, while maya has a business but
// no enrollment yet.
TEST_F(Vault, WithoutBusinessOrEnrollment)
{
    auto other = h_.signUp("nina@example.com");
    for (const char* path : {"/api/vault/enrollment", "/api/vault/ledger"}) {
        auto a = h_.get(path, other.access);
        EXPECT_EQ(a.status, 409);
        EXPECT_EQ(a.body, "{\"code\":\"BUSINESS_NOT_CONFIGURED\"}");
    }
    // nina posts a bundle bound to maya's business and still gets BUSINESS_NOT_CONFIGURED: her own
    // missing business decides the answer, not the bundle's binding.
    EXPECT_EQ(h_.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business_) + "}", other.access).code(),
              "BUSINESS_NOT_CONFIGURED");
    EXPECT_EQ(h_.post("/api/vault/ledger", commitBody("r1", 0, envelope({business_})), other.access).code(),
              "BUSINESS_NOT_CONFIGURED");

    // With a business but no enrollment, the enrollment read is not an error; it answers the empty
    // state.
    EXPECT_EQ(h_.get("/api/vault/enrollment", t_.access).body, "{\"state\":\"empty\"}");
    auto read = h_.get("/api/vault/ledger", t_.access);
    EXPECT_EQ(read.status, 409);
    EXPECT_EQ(read.body, "{\"code\":\"ENROLLMENT_REQUIRED\"}");
    EXPECT_EQ(h_.post("/api/vault/ledger", commitBody("r1", 0, envelope({business_})), t_.access).code(),
              "ENROLLMENT_REQUIRED");
    // Without a bearer token all three paths answer 401, the account route included.
    for (const char* path : {"/api/vault/enrollment", "/api/vault/ledger", "/api/account"})
        EXPECT_EQ(h_.get(path).status, 401);
}

TEST_F(Vault, EnrollmentIsStoredOnceAndARetryOfTheSameBundleSucceeds)
{
    auto b = bundle(business_);
    // A successful store echoes the bundle with state ready, and a later GET returns exactly the
    // same text.
    auto first = h_.post("/api/vault/enrollment", "{\"bundle\":" + b + "}", t_.access);
    ASSERT_EQ(first.status, 200) << first;
    EXPECT_EQ(first.body, "{\"state\":\"ready\",\"bundle\":" + b + "}");
    EXPECT_EQ(h_.get("/api/vault/enrollment", t_.access).body, first.body);

    // The same bundle with its members in another order is the same bundle.
    auto doc = json::Document::parse(b);
    // Rebuilds b with check written before recovery and the recovery members in a different order
    // from b's, values unchanged, so accepting it needs the service to compare content rather than
    // bytes.
    json::Writer w;
    w.beginObject().key("check").value(doc.root().get("check")).key("recovery");
    w.beginObject();
    auto rec = doc.root().get("recovery");
    for (auto key : {"tag", "ciphertext", "nonce", "purpose", "key_epoch", "revision", "object_id",
                     "tenant_id", "suite", "v"})
        w.key(key).value(rec.get(key));
    w.endObject().endObject();
    auto retry = h_.post("/api/vault/enrollment", "{\"bundle\":" + w.text() + "}", t_.access);
    EXPECT_EQ(retry.status, 200);
    // The retry's answer is the first stored text, not the reordered one, so the stored copy is
    // left as it was.
    EXPECT_EQ(retry.body, first.body);

    // A new call to bundle() yields a bundle the service treats as different from b. Once stored,
    // an enrollment is not replaced, and the read afterwards still shows the first.
    auto conflict = h_.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business_) + "}", t_.access);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.body, "{\"code\":\"VAULT_ENROLLMENT_CONFLICT\"}");
    EXPECT_EQ(h_.get("/api/vault/enrollment", t_.access).body, first.body);
}

TEST_F(Vault, EnrollmentShapeAndBinding)
{
    auto rec = [&](EnvelopeSpec s) { return envelope(s); };
    // The good parts: a 70-byte check sealed as vault-key-check with purpose document, and a
    // 32-byte recovery sealed as recovery-data-key with purpose dataKey, both revision 1 of
    // business_. Each bad case below changes one of these.
    auto goodCheck = envelope({business_, "vault-key-check", 1, "document", 70});
    auto goodRecovery = envelope({business_, "recovery-data-key", 1, "dataKey", 32});
    // Builds a full request body from one recovery and one check envelope, in that member order.
    auto pair = [](const std::string& r, const std::string& c) {
        return "{\"bundle\":{\"recovery\":" + r + ",\"check\":" + c + "}}";
    };
    // Swaps the first occurrence only and records a failure when the text is absent, so a case
    // that changed nothing would not quietly pass as a valid body.
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    // The cases are a missing, null or half bundle; extra members inside or beside it; a recovery
    // for another tenant, revision, size or purpose; and a check with the wrong purpose, an
    // oversized ciphertext or another object id. The rest edit header fields as text: version,
    // epoch, a string revision, another suite and a duplicated v key.
    const std::string bodies[] = {
        "{}",
        "{\"bundle\":null}",
        "{\"bundle\":{\"recovery\":" + goodRecovery + "}}",
        "{\"bundle\":{\"recovery\":" + goodRecovery + ",\"check\":" + goodCheck + ",\"extra\":1}}",
        "{\"bundle\":{\"recovery\":" + goodRecovery + ",\"check\":" + goodCheck + "},\"x\":1}",
        pair(rec({"0f0e0d0c-1111-4222-8333-444455556666", "recovery-data-key", 1, "dataKey", 32}), goodCheck),
        pair(rec({business_, "recovery-data-key", 2, "dataKey", 32}), goodCheck),
        pair(rec({business_, "recovery-data-key", 1, "dataKey", 33}), goodCheck),
        pair(rec({business_, "recovery-data-key", 1, "document", 32}), goodCheck),
        pair(goodRecovery, rec({business_, "vault-key-check", 1, "dataKey", 70})),
        pair(goodRecovery, rec({business_, "vault-key-check", 1, "document", 3073})), // 4098 characters
        pair(goodRecovery, rec({business_, "other-object", 1, "document", 70})),
        pair(replace(goodRecovery, "\"v\":1", "\"v\":2"), goodCheck),
        pair(replace(goodRecovery, "\"key_epoch\":1", "\"key_epoch\":2"), goodCheck),
        pair(replace(goodRecovery, "\"revision\":1", "\"revision\":\"1\""), goodCheck),
        pair(replace(goodRecovery, "\"suite\":\"AES-256-GCM\"", "\"suite\":\"AES-128-GCM\""), goodCheck),
        pair(replace(goodRecovery, "{\"v\":1,", "{\"v\":1,\"v\":1,"), goodCheck),
    };
    for (const auto& body : bodies) {
        auto a = h_.post("/api/vault/enrollment", body, t_.access);
        EXPECT_EQ(a.status, 400) << body.substr(0, 200);
        // Every bad shape gets the same single code, so the answer tells nothing about which check
        // failed.
        EXPECT_EQ(a.body, "{\"code\":\"INVALID_ENROLLMENT\"}");
    }
    // Exactly 4,096 characters of check ciphertext (3,072 bytes) still pass.
    EXPECT_EQ(h_.post("/api/vault/enrollment",
                      pair(goodRecovery, rec({business_, "vault-key-check", 1, "document", 3072})), t_.access)
                  .status,
              200);
}

TEST(VaultShapeCheck, CanonicalBase64url)
{
    struct Case
    {
        std::string text;
        // The largest decoded size in bytes that is allowed.
        std::size_t max;
        // When set, the decoded size must be exactly this many bytes.
        std::optional<std::size_t> exact;
        bool ok;
    };
    // Worked sizes: 16 characters carry 96 bits, exactly 12 bytes; 15 carry 90 bits, only 11.
    // Twenty-two characters carry 132 bits, 16 bytes plus 4 unused bits, which must be zero; B
    // (value 1) sets one. In AAF the last character carries 2 unused bits, and F (value 5) sets
    // the low one while E (value 4) does not. A length of 1 modulo 4 leaves 6 bits, too few for a
    // byte.
    const Case cases[] = {
        {"", 10, std::nullopt, true},
        {"AAAAAAAAAAAAAAAA", 12, 12, true},
        {"AAAAAAAAAAAAAAA", 12, 12, false},   // 11 bytes
        {"AAAAAAAAAAAAAAAA=", 12, 12, false}, // padding
        {"AAAAAAAAAAAAAA+A", 12, 12, false},  // standard alphabet
        {"AAAAAAAAAAAAAA/A", 12, 12, false},
        {"AAAA AAAAAAAAAAA", 12, 12, false},
        {"AAAAAAAAAAAAAAAAAAAAAA", 16, 16, true},
        {"AAAAAAAAAAAAAAAAAAAAAB", 16, 16, false}, // non-zero unused bits
        {"AAAAA", 10, std::nullopt, false},        // length 1 modulo 4
        {"AAF", 10, std::nullopt, false},          // non-zero unused bits
        {"AAE", 10, std::nullopt, true},
        {"AAA", 10, std::nullopt, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCanonicalBase64url(c.text, c.max, c.exact), c.ok) << c.text;
    // Identifiers are capped at 100 characters, and a dot is refused.
    EXPECT_TRUE(isIdentifier(std::string(100, 'a')));
    EXPECT_FALSE(isIdentifier(std::string(101, 'a')));
    EXPECT_FALSE(isIdentifier("a.b"));
}

TEST_F(Vault, LedgerCommitsReadsAndReplays)
{
    enroll();
    // An enrolled ledger that was never written reads as revision 0 with a null envelope, so the
    // first commit expects revision 0.
    EXPECT_EQ(h_.get("/api/vault/ledger", t_.access).body, "{\"revision\":0,\"envelope\":null}");
    // A commit from expected revision r carries an envelope sealed for r + 1; here 0 becomes 1.
    auto e1 = envelope({business_, "business-ledger", 1});
    auto ok = h_.post("/api/vault/ledger", commitBody("req-1", 0, e1), t_.access);
    ASSERT_EQ(ok.status, 200) << ok;
    EXPECT_EQ(ok.body, "{\"revision\":1}");
    EXPECT_EQ(h_.get("/api/vault/ledger", t_.access).body, "{\"revision\":1,\"envelope\":" + e1 + "}");

    // A lost answer: the same request again gets the same answer and writes nothing.
    EXPECT_EQ(h_.post("/api/vault/ledger", commitBody("req-1", 0, e1), t_.access).body, "{\"revision\":1}");
    // The replay above wrote no second row.
    EXPECT_EQ(count(h_.db(), "SELECT COUNT(*) FROM ledger_revisions"), 1);
    // Same request id, but the envelope is sealed anew, so its bytes differ from e1: a request id
    // stays bound to the payload it first came with.
    auto payload = h_.post("/api/vault/ledger",
                           commitBody("req-1", 0, envelope({business_, "business-ledger", 1})), t_.access);
    EXPECT_EQ(payload.status, 409);
    EXPECT_EQ(payload.body, "{\"code\":\"REQUEST_PAYLOAD_CONFLICT\"}");
    auto e2 = envelope({business_, "business-ledger", 2});
    // Even with the current revision as the expected one, a reused id with a new payload is
    // refused by the id check.
    EXPECT_EQ(h_.post("/api/vault/ledger", commitBody("req-1", 1, e2), t_.access).code(),
              "REQUEST_PAYLOAD_CONFLICT");

    // A fresh id expecting an old revision (0) is a revision conflict, and so is one expecting a
    // revision ahead of the head (2 while the head is 1).
    auto stale = h_.post("/api/vault/ledger", commitBody("req-2", 0, e1), t_.access);
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(stale.body, "{\"code\":\"REVISION_CONFLICT\"}");
    EXPECT_EQ(h_.post("/api/vault/ledger",
                      commitBody("req-3", 2, envelope({business_, "business-ledger", 3})), t_.access)
                  .code(),
              "REVISION_CONFLICT");
    // req-2 was refused above and is now accepted, so a refused request leaves no record that
    // blocks its id.
    ASSERT_EQ(h_.post("/api/vault/ledger", commitBody("req-2", 1, e2), t_.access).body, "{\"revision\":2}");
    // A replay still answers its first answer once the ledger moved on (for at least a day).
    h_.clock().advance(2 * 86400);
    // Signs in again after the two days instead of relying on the old access token.
    t_ = h_.login("maya@example.com");
    // The stored answer for req-1 still comes back (revision 1) while the head stays at 2.
    EXPECT_EQ(h_.post("/api/vault/ledger", commitBody("req-1", 0, e1), t_.access).body, "{\"revision\":1}");
    EXPECT_EQ(h_.get("/api/vault/ledger", t_.access).body, "{\"revision\":2,\"envelope\":" + e2 + "}");
    // Earlier revisions are kept.
    EXPECT_EQ(count(h_.db(), "SELECT COUNT(*) FROM ledger_revisions"), 2);

    // Another business cannot see or write this ledger.
    auto other = h_.signUp("oki@example.com");
    auto otherBusiness = h_.withBusiness(other);
    ASSERT_EQ(
        h_.post("/api/vault/enrollment", "{\"bundle\":" + bundle(otherBusiness) + "}", other.access).status,
        200);
    // The second business has its own ledger, still at revision 0.
    EXPECT_EQ(h_.get("/api/vault/ledger", other.access).body, "{\"revision\":0,\"envelope\":null}");
    // Its commit is refused as INVALID_LEDGER because the envelope is bound to maya's business,
    // not because access is denied.
    EXPECT_EQ(h_.post("/api/vault/ledger",
                      commitBody("req-9", 0, envelope({business_, "business-ledger", 1})), other.access)
                  .code(),
              "INVALID_LEDGER");
}

TEST_F(Vault, BadLedgerBodies)
{
    enroll();
    auto good = envelope({business_, "business-ledger", 1});
    // Edits one piece of the good envelope text and wraps the result in a commit from revision 0.
    auto swap = [&](const std::string& from, const std::string& to) {
        auto s = good;
        auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return commitBody("r", 0, s.replace(at, from.size(), to));
    };
    // Three bytes of ciphertext past the largest allowed.
    auto big = envelope({business_, "business-ledger", 1, "document", maxCiphertextBytes + 3});
    // The cases cover empty, non-JSON and array bodies, raw invalid UTF-8, a missing envelope, an
    // extra or duplicated key, and a request id of the wrong type, empty or with a dot. Next come
    // non-integer, negative or oversized revisions; even 9007199254740991 gets 400 here, not a
    // revision conflict. Then a null envelope, one sealed for the revision it claims to replace,
    // and single edits to purpose, object, epoch, members, tenant, revision and nonce padding.
    const std::string bodies[] = {
        "",
        "not json",
        "[]",
        "{\"request_id\":\"r\",\"expected_revision\":0,\"envelope\":\"\xff\xfe\"}",
        "{\"request_id\":\"r\",\"expected_revision\":0}",
        "{\"request_id\":\"r\",\"expected_revision\":0,\"envelope\":" + good + ",\"x\":1}",
        "{\"request_id\":\"r\",\"request_id\":\"r\",\"expected_revision\":0,\"envelope\":" + good + "}",
        "{\"request_id\":1,\"expected_revision\":0,\"envelope\":" + good + "}",
        "{\"request_id\":\"\",\"expected_revision\":0,\"envelope\":" + good + "}",
        "{\"request_id\":\"a.b\",\"expected_revision\":0,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":\"0\",\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":0.0,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":-1,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":1e30,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":18446744073709551615,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":9007199254740991,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":0,\"envelope\":null}",
        commitBody("r", 1, good), // sealed for revision 1, claims to replace 1
        swap("\"purpose\":\"document\"", "\"purpose\":\"dataKey\""),
        swap("\"object_id\":\"business-ledger\"", "\"object_id\":\"vault-key-check\""),
        swap("\"key_epoch\":1", "\"key_epoch\":2"),
        swap("\"v\":1", "\"v\":1,\"w\":1"),
        swap("\"tenant_id\":\"" + business_, "\"tenant_id\":\"" + business_ + "x"),
        swap("\"revision\":1", "\"revision\":1.5"),
        swap("\"nonce\":\"", "\"nonce\":\"=="),
        commitBody("r", 0, big),
    };
    for (const auto& body : bodies) {
        auto a = h_.post("/api/vault/ledger", body, t_.access);
        EXPECT_EQ(a.status, 400) << body.substr(0, 160);
        EXPECT_EQ(a.body, "{\"code\":\"INVALID_LEDGER\"}") << body.substr(0, 160);
    }
    // None of the refused bodies wrote a revision.
    EXPECT_EQ(count(h_.db(), "SELECT COUNT(*) FROM ledger_revisions"), 0);

    // Other paths: a plain 400 for wrong types, missing or extra keys and broken text.
    const std::pair<std::string, std::string> others[] = {
        {"/auth/login", "{\"email\":1,\"password\":\"x\"}"},
        {"/auth/login", "{\"email\":\"maya@example.com\"}"},
        {"/auth/login", "{\"email\":\"maya@example.com\",\"password\":\"x\",\"remember\":true}"},
        {"/auth/login", "{\"email\":\"maya@example.com\",\"password\":\"\xc3\x28\"}"},
        {"/auth/register", "[\"maya@example.com\"]"},
        {"/auth/refresh", "{\"refreshToken\":null}"},
        {"/auth/verifyCode", "{\"code\":[]}"},
        {"/auth/resetPassword", "{\"email\":\"maya@example.com\",\"resetCode\":\"KVR1.x\"}"},
        {"/api/account/business", "{\"name\":42}"},
    };
    // Only the /api paths get maya's token; the auth paths are posted without one. The login case
    // with bytes C3 28 is invalid UTF-8, since 28 is not a continuation byte.
    for (const auto& [path, body] : others)
        EXPECT_EQ(h_.post(path, body, path.starts_with("/api") ? t_.access : "").status, 400)
            << path << " " << body;
}

TEST_F(Vault, CompressedLedgerEnvelopeIsStoredAndCheckedAsStrictly)
{
    enroll();
    // Replaces the first "v":1 (five characters) with the given text and leaves the sealed fields
    // as they are.
    auto asVersion = [](std::string s, const std::string& to) { return s.replace(s.find("\"v\":1"), 5, to); };
    auto v2 = [&](std::int64_t revision) {
        return asVersion(envelope({business_, "business-ledger", revision}), "\"v\":2");
    };
    // Version 2 is stored and handed back as sent; the next save may be either version.
    const std::string e1 = v2(1);
    // A version-2 envelope comes back byte for byte as it was sent.
    ASSERT_EQ(h_.post("/api/vault/ledger", commitBody("req-1", 0, e1), t_.access).body, "{\"revision\":1}");
    EXPECT_EQ(h_.get("/api/vault/ledger", t_.access).body, "{\"revision\":1,\"envelope\":" + e1 + "}");
    // A version-1 envelope may follow a version-2 one.
    const std::string e2 = envelope({business_, "business-ledger", 2});
    ASSERT_EQ(h_.post("/api/vault/ledger", commitBody("req-2", 1, e2), t_.access).body, "{\"revision\":2}");
    // The new shape is refused wherever the old one would be, and a version it does not know.
    const std::string e3 = v2(3);
    auto swap = [&](const std::string& from, const std::string& to) {
        auto s = e3;
        return s.replace(s.find(from), from.size(), to);
    };
    // Unknown versions (3, 2.0, "2"), the same single-field edits that refuse version 1, an extra
    // compression member, nonce padding and oversize are all refused.
    const std::string bad[] = {
        asVersion(envelope({business_, "business-ledger", 3}), "\"v\":3"),
        asVersion(envelope({business_, "business-ledger", 3}), "\"v\":2.0"),
        asVersion(envelope({business_, "business-ledger", 3}), "\"v\":\"2\""),
        swap("\"purpose\":\"document\"", "\"purpose\":\"dataKey\""),
        swap("\"key_epoch\":1", "\"key_epoch\":2"),
        swap("\"revision\":3", "\"revision\":4"),
        swap("\"v\":2", "\"v\":2,\"compression\":\"zstd\""),
        swap("\"nonce\":\"", "\"nonce\":\"=="),
        asVersion(envelope({business_, "business-ledger", 3, "document", maxCiphertextBytes + 3}), "\"v\":2"),
    };
    // Every case reuses req-3 at expected revision 2; refusals leave no record, so req-3 is still
    // free for the good commit below.
    for (const auto& e : bad) {
        auto a = h_.post("/api/vault/ledger", commitBody("req-3", 2, e), t_.access);
        EXPECT_EQ(a.body, "{\"code\":\"INVALID_LEDGER\"}") << e.substr(0, 160);
    }
    EXPECT_EQ(count(h_.db(), "SELECT COUNT(*) FROM ledger_revisions"), 2);
    ASSERT_EQ(h_.post("/api/vault/ledger", commitBody("req-3", 2, e3), t_.access).body, "{\"revision\":3}");
    EXPECT_EQ(h_.get("/api/vault/ledger", t_.access).body, "{\"revision\":3,\"envelope\":" + e3 + "}");
}

TEST_F(Vault, LargestEnvelopeAndBodyLimits)
{
    enroll();
    // The largest sealed ledger (8 MiB of ciphertext) fits under the 12 MiB body limit.
    auto largest = envelope({business_, "business-ledger", 1, "document", maxCiphertextBytes});
    // At the largest ciphertext size the commit is stored and read back unchanged.
    auto ok = h_.post("/api/vault/ledger", commitBody("big", 0, largest), t_.access);
    ASSERT_EQ(ok.status, 200) << ok;
    auto read = h_.get("/api/vault/ledger", t_.access);
    EXPECT_EQ(read.body, "{\"revision\":1,\"envelope\":" + largest + "}");

    // At the limit the body is read (and refused for its content); one byte more is refused
    // before it is read.
    EXPECT_EQ(h_.post("/api/vault/ledger", std::string(ledgerBodyLimit, ' '), t_.access).status, 400);
    // A body exactly at the limit is read in full and refused only for its content (400), not for
    // its size.
    EXPECT_EQ(h_.post("/auth/login", std::string(defaultBodyLimit, ' ')).status, 400);
    struct Case
    {
        std::string path;
        std::size_t declared;
        bool expectContinue;
    };
    // Each case declares a length past a route's limit: one byte over, 13 MiB on the ledger (with
    // and without Expect), over the default limit on enrollment, and 1 GiB on the business route.
    const Case cases[] = {
        {"/api/vault/ledger", ledgerBodyLimit + 1, false},
        {"/api/vault/ledger", 13u * 1024u * 1024u, false},
        {"/api/vault/ledger", 13u * 1024u * 1024u, true},
        {"/auth/login", defaultBodyLimit + 1, false},
        {"/api/vault/enrollment", defaultBodyLimit + 1, true},
        {"/api/account/business", 1u << 30, false},
    };
    for (const auto& c : cases) {
        // Built by hand and sent over a raw socket, since an HTTP client would send the whole
        // declared body.
        std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + t_.access +
                           "\r\nContent-Length: " + std::to_string(c.declared) + "\r\n" +
                           (c.expectContinue ? "Expect: 100-continue\r\n" : "") + "\r\n";
        // Only the first 16 KiB of the body are sent (none when the client waits for "100 Continue");
        // the answer must come anyway, and the connection must end.
        auto received = exchange(h_.port(), head + (c.expectContinue ? "" : std::string(16384, ' ')));
        // exchange reads until the server closes the connection or ten seconds pass, so an answer
        // that waited for the full body would not start with 413.
        EXPECT_TRUE(received.starts_with("HTTP/1.1 413")) << c.path << " " << c.declared << ": " << received;
        EXPECT_NE(received.find("{\"code\":\"PAYLOAD_TOO_LARGE\"}"), std::string::npos);
    }
    // Chunked, without a length up front: reading stops at the limit.
    std::string chunked = "POST /auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Five chunks of 0x4000 bytes, 81,920 in all; the expected 413 means this passes the login
    // route's limit.
    for (int i = 0; i < 5; ++i)
        chunked += "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
    // The closing zero-length chunk, which the server should never need to reach.
    chunked += "0\r\n\r\n";
    EXPECT_TRUE(exchange(h_.port(), chunked).starts_with("HTTP/1.1 413"));
}

TEST_F(Vault, ConcurrentCommitsOnTheSameRevision)
{
    enroll();
    // A flood of commits on purpose: without the per-account commit limit.
    Harness::Options unlimited;
    // reopen restarts the service on the same database, so the enrollment and maya's tokens stay
    // valid.
    unlimited.rateLimits = false;
    h_.reopen(unlimited);
    constexpr int writers = 8;
    // In round r every writer expects revision r, so exactly one should take r + 1 and the other
    // seven conflict.
    for (int round = 0; round < 3; ++round) {
        CommitRace race(round);
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i) {
            threads.emplace_back([&, i] {
                // Each writer uses its own request id, so no post counts as a replay of another.
                auto body =
                    commitBody("round" + std::to_string(round) + "-" + std::to_string(i), round,
                               envelope({business_, "business-ledger", round + 1, "document", 20000}));
                auto a = h_.post("/api/vault/ledger", body, t_.access);
                // Called from all eight threads at once; CommitRace's counters are atomic.
                race.record(a);
            });
        }
        for (auto& th : threads)
            th.join();
        race.expectOneWinnerOf(writers);
    }

    // Writers that reload and retry: every revision is taken exactly once, none is skipped.
    std::vector<std::thread> threads;
    // Guards acknowledged, which all four writers append to.
    std::mutex m;
    std::vector<std::int64_t> acknowledged;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            // n grows only on success, so each writer keeps reading the head and retrying until
            // six of its commits are accepted.
            for (int n = 0; n < 6;) {
                auto head = json::Document::parse(h_.get("/api/vault/ledger", t_.access).body);
                auto rev = head.root().get("revision").asInt64();
                auto a = h_.post("/api/vault/ledger",
                                 commitBody("w" + std::to_string(i) + "-" + std::to_string(n), rev,
                                            envelope({business_, "business-ledger", rev + 1})),
                                 t_.access);
                if (a.status == 200) {
                    std::lock_guard lock(m);
                    acknowledged.push_back(rev + 1);
                    ++n;
                } else {
                    // A failed ASSERT returns from this lambda, so a writer that gets any other
                    // answer stops instead of retrying forever.
                    ASSERT_EQ(a.code(), "REVISION_CONFLICT") << a;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // After three rounds the head is 3, so the 24 acknowledged revisions must be 4 through 27.
    std::sort(acknowledged.begin(), acknowledged.end());
    ASSERT_EQ(acknowledged.size(), 24u);
    // Element i equal to i + 4 after sorting means no revision was taken twice or skipped.
    for (std::size_t i = 0; i < acknowledged.size(); ++i)
        EXPECT_EQ(acknowledged[i], static_cast<std::int64_t>(i) + 4);
    // The current revision and the five before it are kept.
    EXPECT_EQ(count(h_.db(), "SELECT COUNT(*) FROM ledger_revisions"), 6);
    // The clock never moves in this test, so no daily snapshot is kept and only 22 through 27
    // remain.
    EXPECT_EQ(count(h_.db(), "SELECT MIN(revision) FROM ledger_revisions"), 22);
    EXPECT_EQ(count(h_.db(), "SELECT MAX(revision) FROM ledger_revisions"), 27);
}

TEST_F(Vault, TheSameRequestReplayedConcurrentlyIsWrittenOnce)
{
    enroll();
    // All eight threads post this same string, so request id and envelope match byte for byte.
    auto body = commitBody("only-once", 0, envelope({business_, "business-ledger", 1, "document", 50000}));
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&] { ok += h_.post("/api/vault/ledger", body, t_.access).body == "{\"revision\":1}"; });
    for (auto& th : threads)
        th.join();
    // Every concurrent copy receives the answer of the single write.
    EXPECT_EQ(ok, 8);
    EXPECT_EQ(count(h_.db(), "SELECT COUNT(*) FROM ledger_revisions"), 1);
}

// History is bounded: the current revision, the five before it and the last revision of each
// of the past seven days; older ones go.
TEST_F(Vault, HistoryKeepsRecentRevisionsAndDailySnapshots)
{
    enroll();
    std::int64_t revision = 0;
    // Each commit uses request id req-(revision + 1) from the current revision and seals for the
    // next one.
    auto commit = [&] {
        auto a = h_.post("/api/vault/ledger",
                         commitBody("req-" + std::to_string(revision + 1), revision,
                                    envelope({business_, "business-ledger", revision + 1})),
                         t_.access);
        ASSERT_EQ(a.status, 200) << a;
        // Moves on only after a 200, so the next commit expects the new head.
        ++revision;
    };
    // The kept revisions in ascending order.
    auto kept = [&] {
        std::vector<std::int64_t> out;
        auto tx = h_.db().read();
        auto st = tx.prepare("SELECT revision FROM ledger_revisions ORDER BY revision");
        while (st.step())
            out.push_back(st.integer(0));
        return out;
    };
    // Ten days with three commits each (access tokens renewed as days pass).
    for (int day = 0; day < 10; ++day) {
        // Day d writes revisions 3d+1 to 3d+3, so each day's last revision is 3, 6, …, 30.
        for (int i = 0; i < 3; ++i)
            commit();
        h_.clock().advance(86400);
        // Signs in again each day before the next commits.
        t_ = h_.login("maya@example.com");
    }
    for (int i = 0; i < 3; ++i)
        commit();
    // 33 revisions: the current one and five before it (28..33), and the last of each day that
    // is not yet a week old.
    EXPECT_EQ(kept(), (std::vector<std::int64_t>{12, 15, 18, 21, 24, 27, 28, 29, 30, 31, 32, 33}));
    // Each row's bytes column matches the length of its stored envelope, so quota sums are over
    // real sizes.
    EXPECT_EQ(count(h_.db(), "SELECT SUM(bytes) FROM ledger_revisions"),
              count(h_.db(), "SELECT SUM(length(envelope)) FROM ledger_revisions"));
}

// The quota: history makes room first; a commit that does not fit beside the current revision
// is refused with 507 and changes nothing. Commits per account are rate limited.
TEST(Storage, QuotaAndCommitRate)
{
    Harness::Options options;
    // 300 KiB of ledger storage for the whole business.
    options.ledgerQuotaBytes = 300 * 1024;
    Harness h(options);
    auto t = h.signUp("nina@example.com");
    auto business = h.withBusiness(t);
    ASSERT_EQ(h.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business) + "}", t.access).status, 200);
    // A fresh UUID per call, so no commit is treated as a replay.
    auto commit = [&](std::int64_t expected, std::size_t bytes) {
        return h.post("/api/vault/ledger",
                      commitBody(newUuid(), expected,
                                 envelope({business, "business-ledger", expected + 1, "document", bytes})),
                      t.access);
    };
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(commit(i, 75 * 1024).status, 200); // about 100 KiB of envelope each
    // Three such revisions would pass 300 KiB, so history is dropped down to the current revision
    // and one before it.
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM ledger_revisions"), 2);
    EXPECT_LE(count(h.db(), "SELECT SUM(bytes) FROM ledger_revisions"), 300 * 1024);

    // 160 KiB of ciphertext is about 213 KiB as text. Beside the current ~100 KiB that passes the
    // quota even with all history dropped, so the commit is refused.
    auto refused = commit(4, 160 * 1024);
    EXPECT_EQ(refused.status, 507);
    EXPECT_EQ(refused.body, "{\"code\":\"STORAGE_QUOTA_EXCEEDED\"}");
    auto head = json::Document::parse(h.get("/api/vault/ledger", t.access).body);
    // The head is still 4: the refused commit changed nothing.
    EXPECT_EQ(head.root().get("revision").asInt64(), 4);

    // 30 commits a minute per account; then 429 with the seconds left in the minute.
    int expected = 4;
    // The clock has not moved, so four accepted commits, the refused one and these 25 make 30 in
    // the same minute.
    for (; expected < 4 + 25; ++expected)
        ASSERT_EQ(commit(expected, 64).status, 200) << expected;
    auto limited = commit(expected, 64);
    EXPECT_EQ(limited.status, 429);
    // No time has passed in this minute, so all 60 seconds are left.
    EXPECT_EQ(limited.retryAfter, "60");
    h.clock().advance(60);
    // In the next minute the same expected revision commits, since the limited request wrote
    // nothing.
    EXPECT_EQ(commit(expected, 64).status, 200);
}

} // namespace
} // namespace korvila::server::test
