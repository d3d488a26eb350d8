/*
 * Keeps one business's decrypted ledger and moves it to and from the account service through
 * LedgerRemote. Each public operation (refresh, save, retry, reconcile) passes a body to run(),
 * which allows one operation at a time, marks the session busy and turns any thrown failure into
 * the session's error code; access loss and untrusted data lock the session. Parsing, opening,
 * sealing and comparing run on the compute pool. After each wait, check() confirms that the
 * session still exists, is open and is in the generation it started in, and lock() raises that
 * generation. A save stores the sealed next revision as pending before sending it. Until push()
 * confirms it, retry() resends it or reconcile() settles it against the server, that pending
 * commit blocks writing. The archive helpers at the end serve callers outside run() with the same
 * key and tenant.
 */
#include "session/LedgerSession.h"

#include "account/AccountFailure.h"
#include "domain/Ids.h"
#include "domain/LedgerCodec.h"
#include "domain/RuleViolation.h"
#include "platform/Blocking.h"
#include "platform/BusyScope.h"
#include "platform/Logging.h"
#include "session/ArchiveSealing.h"
#include "session/LedgerRemote.h"
#include "session/SessionCodes.h"
#include "vault/VaultCipher.h"
#include "vault/VaultFailure.h"

#include "json/Json.h"
#include <QPointer>
#include <chrono>
#include <memory>
#include <string_view>

namespace korvila {

namespace {

constexpr std::string_view ledgerObject = "business-ledger";
// Each ledger envelope is bound to this object name and key epoch, together with the tenant and
// the revision it carries.
constexpr std::int64_t keyEpoch = 1;

// Marked noreturn so callers can use it in place of a return on any path that fails.
[[noreturn]] void fail(std::string_view code)
{
    throw SessionFailure(code);
}

// The ledger's document text in a writer whose buffer leaves no copy behind as it grows and is
// wiped when the writer goes: the text is the plain ledger. (Sized like the codec's own estimate.)
std::unique_ptr<json::Writer> plainText(const Ledger& ledger)
{
    auto w = std::make_unique<json::Writer>(json::Writer::Style::compact, json::Writer::Buffer::wiped);
    const std::size_t movements = ledger.inventory() ? ledger.inventory()->size() : 0;
    // Example: 10 customers, no schedules, 100 units and no inventory reserve 512 + 960 + 64000 =
    // 65472 bytes up front.
    w->reserve(512 + ledger.customers().size() * 96 + ledger.schedules().size() * 96 +
               ledger.units().size() * 640 + movements * 320);
    LedgerCodec::toDocument(ledger, *w);
    return w;
}

// SESSION_CHANGED unless the session still exists, is open and in `generation`.
void check(const QPointer<LedgerSession>& self, std::uint64_t generation)
{
    // Called after every resume. A deleted session, a closed one, or one locked and counted into a
    // later generation while this step waited all end the step here.
    if (!self || self->closed() || self->generation() != generation) {
        fail(sessionCodes::SESSION_CHANGED);
    }
}

VaultBinding ledgerBinding(const std::string& tenant, std::int64_t revision)
{
    return VaultBinding(tenant, std::string(ledgerObject), revision, keyEpoch);
}

// "revision" of a read or commit answer: an integer from 0 to 2^53 - 1.
std::optional<std::int64_t> answerRevision(const ResponseBody& answer)
{
    const auto value = answer.find("revision");
    // Rejects a missing value, a non-integer, and an integer too large for a signed read. The
    // range test below then rejects, for example, -1 or anything above VaultBinding::maxNumber.
    if (!value || !value->isInteger() || value->isLargeUnsigned()) {
        return std::nullopt;
    }
    const std::int64_t revision = value->asInt64();
    if (revision < 0 || revision > VaultBinding::maxNumber) {
        return std::nullopt;
    }
    return revision;
}

} // namespace

// The codes of the vault, rule and account layers pass through unchanged, so the screens can tell
// them apart.
std::string failureCode(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const VaultFailure& e) {
        return e.code();
    } catch (const RuleViolation& e) {
        return e.code();
    } catch (const AccountFailure& e) {
        return e.code();
    } catch (...) {
        // Anything else (a store, the platform) is one code for the screen; the log keeps its own.
        qCWarning(logSession) << "session step failed outside the known layers:"
                              << loggedCode(failure).c_str();
        return std::string(sessionCodes::SYNC_FAILED);
    }
}

LedgerSession::LedgerSession(BusinessAccount account, SecretBytes key, AccessLost onAccessLost,
                             std::shared_ptr<LedgerRemote> remote, QString serverAddress, QString businessId,
                             Clock clock)
    : businessId_(std::move(businessId)), serverAddress_(std::move(serverAddress)),
      remote_(std::move(remote)), onAccessLost_(std::move(onAccessLost)), account_(std::move(account)),
      key_(std::move(key)), clock_(clock ? std::move(clock) : Clock(systemNow))
{
}

LedgerSession::~LedgerSession() = default;

LedgerSessionPtr makeLedgerSession(BusinessAccount account, SecretBytes key,
                                   LedgerSession::AccessLost onAccessLost,
                                   std::shared_ptr<LedgerRemote> remote, QString serverAddress,
                                   QString businessId, Clock clock)
{
    // Deletion goes through deleteLater. Dropping the last pointer inside a callback running on
    // this session, such as onAccessLost, therefore leaves the object alive until control returns
    // to the event loop.
    return LedgerSessionPtr(new LedgerSession(std::move(account), std::move(key), std::move(onAccessLost),
                                              std::move(remote), std::move(serverAddress),
                                              std::move(businessId), std::move(clock)),
                            [](LedgerSession* session) { session->deleteLater(); });
}

Instant LedgerSession::now() const
{
    return clock_();
}

Day LedgerSession::today() const
{
    return businessDay(now());
}

std::string LedgerSession::currentPeriod() const
{
    return periodKey(today());
}

bool LedgerSession::canWrite() const
{
    // A commit whose result is unknown, or a known conflict, blocks writing until it is retried,
    // reconciled or refreshed away.
    return !closed_ && !busy_ && !conflict_ && !pending_;
}

Clock LedgerSession::clock() const
{
    return clock_;
}

void LedgerSession::notify()
{
    if (!disposed_) {
        Q_EMIT changed();
    }
}

void LedgerSession::synced()
{
    lastSyncedAt_ = now();
    serverReachable_ = true;
}

void LedgerSession::lock()
{
    if (closed_) {
        return;
    }
    // Raising the generation makes every suspended operation fail its next check with
    // SESSION_CHANGED. Those operations then never write into the cleared state.
    ++generation_;
    closed_ = true;
    key_.reset(); // SecretBytes zeroes itself
    ledger_.reset();
    pending_.reset();
    errorCode_.reset();
    notify();
}

void LedgerSession::dispose()
{
    lock();
    disposed_ = true;
    // After dispose nothing is emitted at all: notify() checks disposed_, and every existing
    // connection to changed is dropped.
    disconnect(this, &LedgerSession::changed, nullptr, nullptr);
}

QCoro::Task<bool> LedgerSession::run(Body body)
{
    // One operation at a time: a second call while one runs, or any call on a locked session,
    // returns false without touching the error code.
    if (closed_ || busy_) {
        co_return false;
    }
    QPointer<LedgerSession> self(this);
    errorCode_.reset();
    const std::uint64_t generation = generation_;
    // Busy until this operation ends, however it ends; observers hear of both changes.
    const BusyScope busy(this, busy_, [this] { notify(); });
    const auto started = std::chrono::steady_clock::now();

    std::exception_ptr failure;
    try {
        auto running = body(generation);
        co_await std::move(running);
        // A lock during the body's last wait counts as a failure, even when the body itself
        // finished.
        check(self, generation);
    } catch (...) {
        // Recorded below as the session's error code (or as lost access).
        failure = std::current_exception();
    }
    // The session was deleted during the operation, so there is no state left to record anything
    // in.
    if (!self) {
        co_return false;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    if (!failure) {
        qCDebug(logSession) << "operation done in" << elapsed << "ms, revision" << syncedRevision_;
        co_return true;
    }
    // Locked during the operation: the session is closed, so no error code is recorded for the
    // failure.
    if (closed_) {
        co_return false;
    }
    const std::string code = failureCode(failure);
    qCWarning(logSession) << "operation failed:" << code.c_str() << "after" << elapsed << "ms";
    if (isUnreachable(code)) {
        serverReachable_ = false;
    }
    // Lost access locks the session and hands control to the owner, and no error code is kept.
    // Untrusted data also locks the session but keeps its code for the screen.
    if (isAccessLost(code)) {
        lock();
        if (onAccessLost_) {
            // The owner may dispose this session here; deletion is deferred (deleteLater).
            const AccessLost callback = onAccessLost_;
            callback();
        }
        co_return false;
    }
    if (isUntrusted(code)) {
        lock();
    }
    errorCode_ = code;
    co_return false;
}

QCoro::Task<bool> LedgerSession::refresh()
{
    return run([this](std::uint64_t generation) { return refreshBody(generation); });
}

QCoro::Task<bool> LedgerSession::save(Change change)
{
    return run([this, change = std::move(change)](std::uint64_t generation) {
        return saveBody(generation, change);
    });
}

QCoro::Task<bool> LedgerSession::retry()
{
    return run([this](std::uint64_t generation) { return retryBody(generation); });
}

QCoro::Task<bool> LedgerSession::reconcile()
{
    return run([this](std::uint64_t generation) { return reconcileBody(generation); });
}

QCoro::Task<> LedgerSession::refreshBody(std::uint64_t generation)
{
    QPointer<LedgerSession> self(this);
    // A refresh would read over a commit whose fate is unknown, so that commit must first be
    // retried or reconciled.
    if (pending_) {
        fail(sessionCodes::SYNC_UNCONFIRMED);
    }
    auto remote = remote_;
    auto accountTask = remote->account();
    BusinessAccount account = co_await std::move(accountTask);
    check(self, generation);
    // Checked here as well as in the remote, against this session's own business id.
    if (account.id() != businessId_) {
        fail(sessionCodes::SESSION_CHANGED);
    }
    account_ = std::move(account);
    auto reading = read(generation);
    LedgerPtr ledger = co_await std::move(reading);
    check(self, generation);
    ledger_ = std::move(ledger);
    syncedRevision_ = ledger_->revision();
    // A successful refresh is the way out of a conflict: it takes the server's revision as the
    // synced one.
    conflict_ = false;
    synced();
}

QCoro::Task<LedgerPtr> LedgerSession::read(std::uint64_t generation)
{
    QPointer<LedgerSession> self(this);
    auto remote = remote_;
    auto readTask = remote->read();
    const ResponseBody answer = co_await std::move(readTask);
    check(self, generation);
    const auto revision = answerRevision(answer);
    // The server may never go back: with revision 7 synced, an answer of 6 fails as
    // INVALID_LEDGER_RESPONSE.
    if (!revision || *revision < syncedRevision_) {
        fail(sessionCodes::INVALID_LEDGER_RESPONSE);
    }
    const auto envelope = answer.find("envelope");
    if (!envelope) {
        fail(sessionCodes::INVALID_LEDGER_RESPONSE);
    }
    // Revision 0 means nothing is stored yet. The envelope must then be null, and an empty ledger
    // for the current period is made locally.
    if (*revision == 0) {
        if (!envelope->isNull()) {
            fail(sessionCodes::INVALID_LEDGER_RESPONSE);
        }
        co_return Ledger::create({.currentPeriod = currentPeriod()});
    }
    if (!envelope->isObject() || !key_) {
        fail(sessionCodes::INVALID_LEDGER_RESPONSE);
    }
    // Parsing, opening and decoding several megabytes runs off the event loop. The answer is an
    // immutable shared document and the key a private copy.
    const VaultBinding binding = ledgerBinding(tenant(), *revision);
    // (Tasks are built before they are awaited: g++ 12 mishandles temporaries inside co_await.)
    auto opening = runOn(computePool(), [answer, key = *key_, binding]() {
        const VaultEnvelope sealed = VaultEnvelope::fromJson(*answer.find("envelope"));
        const json::Document document = VaultCipher().openDocument(sealed, key, binding);
        return std::make_pair(LedgerCodec::fromDocument(document.root()), sealed.ciphertext().size());
    });
    auto [ledger, sealedBytes] = co_await std::move(opening);
    check(self, generation);
    // The decoded ledger must record the same revision as the answer that carried it.
    if (ledger->revision() != *revision) {
        fail(sessionCodes::INVALID_LEDGER_RESPONSE);
    }
    sealedBytes_ = sealedBytes;
    co_return ledger;
}

QCoro::Task<> LedgerSession::saveBody(std::uint64_t generation, Change change)
{
    QPointer<LedgerSession> self(this);
    if (pending_) {
        fail(sessionCodes::SYNC_UNCONFIRMED);
    }
    // A known conflict refuses every save until a refresh clears it.
    if (conflict_) {
        throw RuleViolation(codes::REVISION_CONFLICT);
    }
    if (!ledger_ || !key_) {
        fail(sessionCodes::LEDGER_NOT_LOADED);
    }
    const LedgerPtr current = ledger_;
    LedgerPtr next = change(current);
    // The change runs synchronously, but it is outside code: it may have locked the session.
    check(self, generation);
    // A change that returns the same pointer means nothing changed: there is no commit and no
    // request.
    if (next == current) {
        co_return; // nothing to commit
    }
    // The change must produce exactly the next revision: with revision 7 synced, the new ledger
    // must carry 8.
    if (!next || next->revision() != syncedRevision_ + 1) {
        fail(sessionCodes::INVALID_LEDGER_REVISION);
    }
    const VaultBinding binding = ledgerBinding(tenant(), next->revision());
    // Every save writes the compressed envelope, also the first one after opening an older,
    // uncompressed ledger: the limit then counts compressed bytes, and each save uploads less.
    auto sealing = runOn(computePool(), [next, key = *key_, binding]() {
        const auto document = plainText(*next);
        const VaultEnvelope sealed =
            VaultCipher().sealDocumentText(document->text(), binding, key, EnvelopeVersion::compressed);
        return std::make_pair(std::make_shared<const std::string>(sealed.toJson()),
                              sealed.ciphertext().size());
    });
    auto [envelope, sealedBytes] = co_await std::move(sealing);
    check(self, generation);
    // The commit is kept before it is sent, with a fresh request id. A push whose answer is lost
    // can then be retried with the same id and envelope, or reconciled.
    pending_.emplace(QString::fromStdString(newKorvilaId()), syncedRevision_, std::move(next),
                     std::move(envelope), sealedBytes);
    auto pushing = push(generation);
    co_await std::move(pushing);
}

QCoro::Task<> LedgerSession::push(std::uint64_t generation)
{
    QPointer<LedgerSession> self(this);
    // A copy of the pending commit, so its values outlive a reset of pending_ while the request
    // waits.
    const Pending pending = *pending_;
    auto remote = remote_;
    std::optional<ResponseBody> answer;
    try {
        auto commitTask = remote->commit(pending.requestId(), pending.baseRevision(), pending.envelope());
        answer = co_await std::move(commitTask);
    } catch (const AccountFailure& failure) {
        // If the session was locked meanwhile, SESSION_CHANGED replaces the service's failure and
        // no state is touched.
        check(self, generation);
        const std::string& code = failure.code();
        if (code == accountCodes::REVISION_CONFLICT || code == accountCodes::REQUEST_PAYLOAD_CONFLICT) {
            // Someone else wrote first, or this request id was used for another payload.
            pending_.reset();
            conflict_ = true;
        } else if (code == accountCodes::INVALID_LEDGER || code == accountCodes::ENROLLMENT_REQUIRED) {
            // These failures mean the commit was not stored, so it is dropped without a conflict
            // and writing can go on.
            pending_.reset();
        }
        // Any other failure keeps the commit: the service may or may not have stored it.
        throw;
    }
    check(self, generation);
    const auto revision = answerRevision(*answer);
    // The service must answer with exactly the base revision plus one.
    if (!revision || *revision != pending.baseRevision() + 1) {
        fail(sessionCodes::INVALID_LEDGER_RESPONSE);
    }
    // Only now does the committed ledger become the session's ledger; until then readers see the
    // previous one.
    ledger_ = pending.ledger();
    syncedRevision_ = pending.baseRevision() + 1;
    sealedBytes_ = pending.sealedBytes();
    pending_.reset();
    conflict_ = false;
    synced();
}

QCoro::Task<> LedgerSession::retryBody(std::uint64_t generation)
{
    // With nothing pending, a retry succeeds without a request.
    if (pending_) {
        auto pushing = push(generation);
        co_await std::move(pushing);
    }
}

QCoro::Task<> LedgerSession::reconcileBody(std::uint64_t generation)
{
    QPointer<LedgerSession> self(this);
    if (!pending_) {
        co_return;
    }
    // This read accepts the base revision or later, since syncedRevision_ is still the base.
    auto reading = read(generation);
    LedgerPtr server = co_await std::move(reading);
    check(self, generation);
    const Pending pending = *pending_;
    // Example with base 7 and pending 8: a server at 8 with the same text means the commit landed;
    // 8 with other text is a conflict; 7 means it never landed; 9 is a conflict.
    if (server->revision() == pending.ledger()->revision()) {
        auto comparing = runOn(computePool(), [server, mine = pending.ledger()]() {
            // Compares the plain document texts of both ledgers on the pool, not their envelopes.
            return plainText(*server)->text() == plainText(*mine)->text();
        });
        const bool same = co_await std::move(comparing);
        check(self, generation);
        if (same) {
            ledger_ = std::move(server);
            syncedRevision_ = ledger_->revision();
            sealedBytes_ = pending.sealedBytes();
            pending_.reset();
            synced();
            co_return;
        }
    } else if (server->revision() == pending.baseRevision()) {
        fail(sessionCodes::SYNC_UNCONFIRMED); // did not land; the user may retry
    }
    // Either the server moved past the commit, or another write took its revision: the commit is
    // dropped and the session enters a conflict.
    pending_.reset();
    conflict_ = true;
    throw RuleViolation(codes::REVISION_CONFLICT);
}

QCoro::Task<std::shared_ptr<const std::string>> LedgerSession::sealArchive(LedgerPtr archive)
{
    QPointer<LedgerSession> self(this);
    // This runs outside run(): it neither marks the session busy nor records a code. It captures
    // the generation itself so that a lock during sealing throws SESSION_CHANGED.
    const std::uint64_t generation = generation_;
    if (closed_ || !key_) {
        fail(sessionCodes::SESSION_CHANGED);
    }
    auto sealing = runOn(computePool(), [archive, key = *key_, tenant = tenant()]() {
        return std::make_shared<const std::string>(korvila::sealArchive(*archive, key, tenant));
    });
    auto envelope = co_await std::move(sealing);
    check(self, generation);
    co_return envelope;
}

QCoro::Task<LedgerPtr> LedgerSession::openArchive(ResponseBody answer, std::string period)
{
    QPointer<LedgerSession> self(this);
    const std::uint64_t generation = generation_;
    if (closed_ || !key_) {
        fail(sessionCodes::SESSION_CHANGED);
    }
    const auto month = answer.find("month");
    const auto envelope = answer.find("envelope");
    // The answer must name the month in the archive form of `period` and carry an envelope object;
    // otherwise the archive is refused before any decryption.
    if (!month || !month->isString() || month->asString() != archiveMonth(period) || !envelope ||
        !envelope->isObject()) {
        throw SessionFailure(accountCodes::INVALID_ARCHIVE);
    }
    auto opening = runOn(computePool(), [answer, key = *key_, tenant = tenant(), period]() {
        return korvila::openArchive(*answer.find("envelope"), key, tenant, period);
    });
    LedgerPtr ledger = co_await std::move(opening);
    check(self, generation);
    co_return ledger;
}

// Archive callers run outside run() and report their codes here. Lost access is handled as in
// run(), while other codes leave the error code alone.
void LedgerSession::noteArchiveFailure(const std::string& code)
{
    if (closed_) {
        return;
    }
    if (isAccessLost(code)) {
        lock();
        if (onAccessLost_) {
            const AccessLost callback = onAccessLost_;
            callback();
        }
        return;
    }
    // Observers are notified only when the answer flips the session to unreachable, not on each
    // repeated failure.
    if (isUnreachable(code) && serverReachable_ != false) {
        serverReachable_ = false;
        notify();
    }
}

} // namespace korvila
