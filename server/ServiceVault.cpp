// The vault's endpoints: the enrollment bundle, stored once per business, the sealed ledger's
// revisions with their idempotent commits, bounded history and storage quota, and the monthly
// archives, each stored once. The service checks only the shape and binding of what it stores;
// it never holds a key.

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

// The refusal of a vault request whose account has no business or whose business has no
// enrollment yet; nothing when the vault is ready.
std::optional<Reply> vaultNotReady(Connection& c, const std::optional<std::string>& business)
{
    if (!business)
        return error(409, "BUSINESS_NOT_CONFIGURED");
    if (!enrollmentOf(c, *business))
        return error(409, "ENROLLMENT_REQUIRED");
    return std::nullopt;
}

// `head` (an object's opening members) followed by a stored envelope and the closing brace; the
// envelope, possibly megabytes, is copied once.
std::string withEnvelope(std::string head, const std::string& envelope)
{
    head.reserve(head.size() + envelope.size() + 1);
    head += envelope;
    head += '}';
    return head;
}

// Bytes of the business's archives, counted in its quota beside the ledger.
std::int64_t archivedBytes(Connection& c, const std::string& business)
{
    auto st = c.prepare("SELECT COALESCE(SUM(bytes), 0) FROM ledger_archives WHERE business_id = ?");
    st.bind(1, business);
    st.step();
    return st.integer(0);
}

std::int64_t revisionBytes(Connection& c, const std::string& business, std::int64_t revision)
{
    auto st = c.prepare("SELECT COALESCE(SUM(bytes), 0) FROM ledger_revisions WHERE business_id = ? AND "
                        "revision = ?");
    st.bind(1, business).bind(2, revision);
    st.step();
    return st.integer(0);
}

std::string archiveBody(std::string_view month, std::int64_t bytes)
{
    json::Writer w;
    w.beginObject().key("month").string(month).key("bytes").integer(bytes).endObject();
    return w.take();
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
    if (auto refused = vaultNotReady(tx.conn(), business))
        return *refused;
    auto st = tx.prepare("SELECT revision, envelope FROM ledger_revisions WHERE business_id = ? "
                         "ORDER BY revision DESC LIMIT 1");
    st.bind(1, *business);
    if (!st.step())
        return Reply{200, "{\"revision\":0,\"envelope\":null}"};
    return Reply{
        200, withEnvelope("{\"revision\":" + std::to_string(st.integer(0)) + ",\"envelope\":", st.text(1))};
}

Reply Service::commitLedger(const Principal& p, std::string_view body)
{
    Reply refused;
    auto business = uploadingBusiness(p, "commit", body.size(), refused);
    if (!business)
        return refused;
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

    auto tx = db_.write(*business);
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
    // The quota holds the archives, the current revision and the new one; older history makes
    // room first.
    auto bytes = static_cast<std::int64_t>(envelope.size());
    if (bytes + revisionBytes(tx.conn(), *business, expected) + archivedBytes(tx.conn(), *business) >
        ledgerQuota_)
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

std::optional<std::string> Service::uploadingBusiness(const Principal& p, std::string_view kind,
                                                      std::size_t bytes, Reply& refused)
{
    std::optional<std::string> business;
    {
        auto tx = db_.read();
        business = businessOf(tx.conn(), p.accountId);
        if (auto notReady = vaultNotReady(tx.conn(), business)) {
            refused = *notReady;
            return std::nullopt;
        }
    }
    auto limitKey = std::string(kind) + ":account:" + std::to_string(p.accountId);
    for (auto [rule, amount] :
         {std::pair{commitsPerMinute, std::int64_t{1}}, std::pair{commitsPerHour, std::int64_t{1}},
          std::pair{commitBytesPerHour, static_cast<std::int64_t>(bytes)}}) {
        if (auto wait = limiter_.admit(limitKey + ":" + std::to_string(rule.windowSeconds) + ":" +
                                           std::to_string(rule.limit),
                                       rule, amount)) {
            refused = tooMany(wait);
            return std::nullopt;
        }
    }
    return business;
}

Reply Service::listArchives(const Principal& p)
{
    auto tx = db_.read();
    auto business = businessOf(tx.conn(), p.accountId);
    if (auto refused = vaultNotReady(tx.conn(), business))
        return *refused;
    auto st = tx.prepare("SELECT month, bytes FROM ledger_archives WHERE business_id = ? ORDER BY month ASC");
    st.bind(1, *business);
    json::Writer w;
    w.beginObject().key("archives").beginArray();
    while (st.step())
        w.beginObject().key("month").string(st.text(0)).key("bytes").integer(st.integer(1)).endObject();
    w.endArray().endObject();
    return Reply{200, w.take()};
}

Reply Service::readArchive(const Principal& p, std::string_view month)
{
    if (!isArchiveMonth(month))
        return badRequest();
    auto tx = db_.read();
    auto business = businessOf(tx.conn(), p.accountId);
    if (auto refused = vaultNotReady(tx.conn(), business))
        return *refused;
    auto st = tx.prepare("SELECT envelope FROM ledger_archives WHERE business_id = ? AND month = ?");
    st.bind(1, *business).bind(2, month);
    if (!st.step())
        return error(404, "ARCHIVE_NOT_FOUND");
    return Reply{200, withEnvelope("{\"month\":\"" + std::string(month) + "\",\"envelope\":", st.text(0))};
}

Reply Service::writeArchive(const Principal& p, std::string_view body)
{
    // Its own allowance, as large as the ledger's: an archiving run must not use up the saves.
    Reply refused;
    auto business = uploadingBusiness(p, "archive", body.size(), refused);
    if (!business)
        return refused;
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"month", "envelope"}))
        return error(400, "INVALID_ARCHIVE");
    auto root = doc->root();
    auto monthText = stringMember(root, "month");
    if (!monthText || !isArchiveMonth(*monthText))
        return error(400, "INVALID_ARCHIVE");
    const std::string month(*monthText);
    // Sealed for this business and this month only, so it can be opened neither as the ledger
    // nor as another month.
    const auto object = archiveObjectId(month);
    auto envelopeValue = root.get("envelope");
    EnvelopeExpectation expect{*business, object, 1, "document", std::nullopt, std::nullopt};
    if (!envelopeValue.isObject() || !isValidEnvelope(envelopeValue, expect))
        return error(400, "INVALID_ARCHIVE");
    auto envelope = canonicalEnvelope(envelopeValue);
    auto bytes = static_cast<std::int64_t>(envelope.size());

    auto tx = db_.write(*business);
    auto stored = tx.prepare("SELECT envelope FROM ledger_archives WHERE business_id = ? AND month = ?");
    stored.bind(1, *business).bind(2, month);
    if (stored.step()) {
        // Written once: the same envelope again is a retry whose answer was lost.
        if (stored.text(0) == envelope)
            return Reply{200, archiveBody(month, bytes)};
        return error(409, "ARCHIVE_CONFLICT");
    }
    auto head = tx.prepare("SELECT COALESCE(MAX(revision), 0) FROM ledger_revisions WHERE business_id = ?");
    head.bind(1, *business);
    head.step();
    auto current = head.integer(0);
    // The same quota as the ledger's: the archives, the current revision and the new archive must
    // fit; the ledger's older history makes room first.
    if (bytes + archivedBytes(tx.conn(), *business) + revisionBytes(tx.conn(), *business, current) >
        ledgerQuota_)
        return error(507, "STORAGE_QUOTA_EXCEEDED");
    tx.prepare("INSERT INTO ledger_archives (business_id, month, envelope, bytes, created_at) "
               "VALUES (?, ?, ?, ?, ?)")
        .bind(1, *business)
        .bind(2, month)
        .bindStatic(3, envelope)
        .bind(4, bytes)
        .bind(5, clock_.now())
        .run();
    trimToQuota(tx, *business, current);
    tx.commit();
    return Reply{201, archiveBody(month, bytes)};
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
    // Then the quota; the revision before the new one stays as well.
    trimToQuota(tx, business, head - 1);
}

void Service::trimToQuota(Database::Transaction& tx, const std::string& business, std::int64_t keepFrom)
{
    // The oldest history goes until the business is within its quota; revisions from `keepFrom`
    // on stay, and so does every archive.
    std::vector<std::pair<std::int64_t, std::int64_t>> older;
    std::int64_t total = archivedBytes(tx.conn(), business);
    {
        auto st = tx.prepare("SELECT revision, bytes FROM ledger_revisions WHERE business_id = ? "
                             "ORDER BY revision ASC");
        st.bind(1, business);
        while (st.step()) {
            total += st.integer(1);
            if (st.integer(0) < keepFrom)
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
