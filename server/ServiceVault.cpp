// The vault's endpoints: the enrollment bundle, stored once per business, and the sealed
// ledger's revisions with their idempotent commits, bounded history and storage quota. The
// service checks only the shape and binding of what it stores; it never holds a key.

#include "Service.h"
#include "ServiceSupport.h"
#include "VaultShape.h"

#include <utility>
#include <vector>

namespace korvila::server {

using namespace detail;

namespace {

// Commits per account: a busy hour of edits passes, a flood of large ledgers does not.
constexpr RateRule commitsPerMinute{30, 60};
constexpr RateRule commitsPerHour{600, 60 * 60};
constexpr RateRule commitBytesPerHour{512ll * 1024 * 1024, 60 * 60};
// Ledger history kept besides the current revision: the newest few, and the last revision of
// each day for a week.
constexpr std::int64_t recentRevisions = 5;
constexpr std::int64_t snapshotDays = 7;

std::optional<std::string> enrollmentOf(Connection& c, const std::string& businessId)
{
    auto st = c.prepare("SELECT bundle FROM enrollments WHERE business_id = ?");
    st.bind(1, businessId);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

std::string readyBody(const std::string& bundle)
{
    return "{\"state\":\"ready\",\"bundle\":" + bundle + "}";
}

std::string revisionBody(std::int64_t revision)
{
    json::Writer w;
    w.beginObject().key("revision").integer(revision).endObject();
    return w.take();
}

} // namespace

Reply Service::readEnrollment(const Principal& p)
{
    auto tx = db_.read();
    auto business = businessOf(tx.conn(), p.accountId);
    if (!business)
        return error(409, "BUSINESS_NOT_CONFIGURED");
    auto bundle = enrollmentOf(tx.conn(), *business);
    if (!bundle)
        return Reply{200, "{\"state\":\"empty\"}"};
    return Reply{200, readyBody(*bundle)};
}

Reply Service::initializeEnrollment(const Principal& p, std::string_view body)
{
    std::optional<std::string> business;
    {
        auto tx = db_.read();
        business = businessOf(tx.conn(), p.accountId);
    }
    if (!business)
        return error(409, "BUSINESS_NOT_CONFIGURED");
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"bundle"}) || !isValidBundle(doc->root().get("bundle"), *business))
        return error(400, "INVALID_ENROLLMENT");
    auto bundle = canonicalBundle(doc->root().get("bundle"));
    auto tx = db_.write();
    if (auto stored = enrollmentOf(tx.conn(), *business)) {
        // The same bundle again is a retry whose answer was lost.
        if (*stored == bundle)
            return Reply{200, readyBody(*stored)};
        return error(409, "VAULT_ENROLLMENT_CONFLICT");
    }
    tx.prepare("INSERT INTO enrollments (business_id, bundle, created_at) VALUES (?, ?, ?)")
        .bind(1, *business)
        .bind(2, bundle)
        .bind(3, clock_.now())
        .run();
    tx.commit();
    return Reply{200, readyBody(bundle)};
}

Reply Service::readLedger(const Principal& p)
{
    auto tx = db_.read();
    auto business = businessOf(tx.conn(), p.accountId);
    if (!business)
        return error(409, "BUSINESS_NOT_CONFIGURED");
    if (!enrollmentOf(tx.conn(), *business))
        return error(409, "ENROLLMENT_REQUIRED");
    auto st = tx.prepare("SELECT revision, envelope FROM ledger_revisions WHERE business_id = ? "
                         "ORDER BY revision DESC LIMIT 1");
    st.bind(1, *business);
    if (!st.step())
        return Reply{200, "{\"revision\":0,\"envelope\":null}"};
    auto revision = st.integer(0);
    std::string out = "{\"revision\":" + std::to_string(revision) + ",\"envelope\":";
    auto envelope = st.text(1);
    out.reserve(out.size() + envelope.size() + 1);
    out += envelope;
    out += '}';
    return Reply{200, std::move(out)};
}

Reply Service::commitLedger(const Principal& p, std::string_view body)
{
    std::optional<std::string> business;
    {
        auto tx = db_.read();
        business = businessOf(tx.conn(), p.accountId);
        if (business && !enrollmentOf(tx.conn(), *business))
            return error(409, "ENROLLMENT_REQUIRED");
    }
    if (!business)
        return error(409, "BUSINESS_NOT_CONFIGURED");
    auto limitKey = "commit:account:" + std::to_string(p.accountId);
    for (auto [rule, amount] :
         {std::pair{commitsPerMinute, std::int64_t{1}}, std::pair{commitsPerHour, std::int64_t{1}},
          std::pair{commitBytesPerHour, static_cast<std::int64_t>(body.size())}}) {
        if (auto wait = limiter_.admit(limitKey + ":" + std::to_string(rule.windowSeconds) + ":" +
                                           std::to_string(rule.limit),
                                       rule, amount))
            return tooMany(wait);
    }
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"request_id", "expected_revision", "envelope"}))
        return error(400, "INVALID_LEDGER");
    auto root = doc->root();
    auto requestId = stringMember(root, "request_id");
    auto expectedValue = root.get("expected_revision");
    if (!requestId || !isIdentifier(*requestId) || !expectedValue.isInteger() ||
        expectedValue.isLargeUnsigned())
        return error(400, "INVALID_LEDGER");
    auto expected = expectedValue.asInt64();
    if (expected < 0 || expected >= maxRevision)
        return error(400, "INVALID_LEDGER");
    auto envelopeValue = root.get("envelope");
    EnvelopeExpectation expect{*business,  "business-ledger", expected + 1,
                               "document", std::nullopt,      std::nullopt};
    if (!envelopeValue.isObject() || !isValidEnvelope(envelopeValue, expect))
        return error(400, "INVALID_LEDGER");
    auto envelope = canonicalEnvelope(envelopeValue);

    auto tx = db_.write();
    auto known = tx.prepare(
        "SELECT revision, envelope FROM ledger_revisions WHERE business_id = ? AND request_id = ?");
    known.bind(1, *business).bind(2, *requestId);
    if (known.step()) {
        // A request seen before: the same payload gets its first answer again.
        if (known.integer(0) == expected + 1 && known.text(1) == envelope)
            return Reply{200, revisionBody(expected + 1)};
        return error(409, "REQUEST_PAYLOAD_CONFLICT");
    }
    auto head = tx.prepare("SELECT COALESCE(MAX(revision), 0) FROM ledger_revisions WHERE business_id = ?");
    head.bind(1, *business);
    head.step();
    if (head.integer(0) != expected)
        return error(409, "REVISION_CONFLICT");
    // The quota holds the current revision and the new one; older history makes room first.
    auto bytes = static_cast<std::int64_t>(envelope.size());
    auto current =
        tx.prepare("SELECT COALESCE(SUM(bytes), 0) FROM ledger_revisions WHERE business_id = ? AND "
                   "revision = ?");
    current.bind(1, *business).bind(2, expected);
    current.step();
    if (bytes + current.integer(0) > ledgerQuota_)
        return error(507, "STORAGE_QUOTA_EXCEEDED");
    tx.prepare(
          "INSERT INTO ledger_revisions (business_id, revision, request_id, envelope, created_at, bytes) "
          "VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, *business)
        .bind(2, expected + 1)
        .bind(3, *requestId)
        .bindStatic(4, envelope)
        .bind(5, clock_.now())
        .bind(6, bytes)
        .run();
    pruneLedger(tx, *business, expected + 1);
    tx.commit();
    return Reply{200, revisionBody(expected + 1)};
}

void Service::pruneLedger(Database::Transaction& tx, const std::string& business, std::int64_t head)
{
    // Beyond the current revision and the newest few, only the last revision of each recent day
    // stays. A request id is remembered as long as its revision is kept.
    tx.prepare("DELETE FROM ledger_revisions WHERE business_id = ?1 AND revision < ?2 AND revision NOT IN "
               "(SELECT MAX(revision) FROM ledger_revisions WHERE business_id = ?1 AND created_at >= ?3 "
               "GROUP BY created_at / 86400)")
        .bind(1, business)
        .bind(2, head - recentRevisions)
        .bind(3, clock_.now() - snapshotDays * 86400)
        .run();
    // Then the oldest history goes until the business is within its quota; the current revision
    // and the one before it stay.
    std::vector<std::pair<std::int64_t, std::int64_t>> older;
    std::int64_t total = 0;
    {
        auto st = tx.prepare("SELECT revision, bytes FROM ledger_revisions WHERE business_id = ? "
                             "ORDER BY revision ASC");
        st.bind(1, business);
        while (st.step()) {
            total += st.integer(1);
            if (st.integer(0) < head - 1)
                older.emplace_back(st.integer(0), st.integer(1));
        }
    }
    for (auto [revision, bytes] : older) {
        if (total <= ledgerQuota_)
            break;
        tx.prepare("DELETE FROM ledger_revisions WHERE business_id = ? AND revision = ?")
            .bind(1, business)
            .bind(2, revision)
            .run();
        total -= bytes;
    }
}

} // namespace korvila::server
