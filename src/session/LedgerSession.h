#pragma once
// The open ledger of the signed-in business. It holds the last confirmed ledger, the business's
// data key and the sync state the workspace shows, reads the sealed ledger from the account
// service and commits every change as a new sealed revision with optimistic concurrency: a commit
// names the revision it builds on and carries a request id, so a commit whose answer was lost can
// be confirmed by reading back (reconcile) or sent again unchanged (retry) without being applied
// twice.
//
// One operation runs at a time: a call made while another runs, or after the session closed,
// returns false at once. Operations never throw; they record the failure code in errorCode() and
// return false. Every wait is followed by a check of the generation and the closed flag, so the
// result of a read or commit that finishes after lock() is thrown away.
//
// Changes are functions from the current ledger to the next one (a rule of the ledger domain
// applied with the ledger's own revision), so the session does not depend on the rules; screens
// build their rules with this session's clock (now()).
//
// Lifetime: create sessions with makeLedgerSession; the shared pointer deletes the object through
// deleteLater, so a session is never destroyed inside one of its own calls (for instance from the
// onAccessLost callback).

#include "account/AccountModel.h"
#include "account/AccountResponse.h"
#include "domain/Ledger.h"
#include "domain/Time.h"
#include "vault/SecretBytes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvila {

class LedgerRemote;

class LedgerSession : public QObject
{
    Q_OBJECT

public:
    // A commit whose outcome is not known yet; kept in memory only.
    class Pending
    {
    public:
        Pending(QString requestId, std::int64_t baseRevision, LedgerPtr ledger,
                std::shared_ptr<const std::string> envelope, std::size_t sealedBytes = 0)
            : requestId_(std::move(requestId)), baseRevision_(baseRevision), ledger_(std::move(ledger)),
              envelope_(std::move(envelope)), sealedBytes_(sealedBytes)
        {
        }
        const QString& requestId() const { return requestId_; }
        std::int64_t baseRevision() const { return baseRevision_; }
        // The ledger this commit would make current.
        const LedgerPtr& ledger() const { return ledger_; }
        // The JSON text of the sealed envelope.
        const std::string& envelope() const { return *envelope_; }
        // Its ciphertext bytes.
        std::size_t sealedBytes() const { return sealedBytes_; }

    private:
        QString requestId_;
        std::int64_t baseRevision_;
        LedgerPtr ledger_;
        std::shared_ptr<const std::string> envelope_;
        std::size_t sealedBytes_;
    };

    using AccessLost = std::function<void()>;
    using Change = std::function<LedgerPtr(const LedgerPtr&)>;

    // `clock` is the device clock (UTC); empty means the system clock.
    LedgerSession(BusinessAccount account, SecretBytes key, AccessLost onAccessLost,
                  std::shared_ptr<LedgerRemote> remote, QString serverAddress, QString businessId,
                  Clock clock = {});
    ~LedgerSession() override;

    const QString& businessId() const { return businessId_; }
    const QString& serverAddress() const { return serverAddress_; }
    const BusinessAccount& account() const { return account_; }
    // The last confirmed ledger; null until the first read and after a lock.
    const LedgerPtr& ledger() const { return ledger_; }
    bool hasKey() const { return key_.has_value(); }
    std::uint64_t generation() const { return generation_; }
    std::int64_t syncedRevision() const { return syncedRevision_; }
    bool closed() const { return closed_; }
    bool disposed() const { return disposed_; }
    bool busy() const { return busy_; }
    bool conflict() const { return conflict_; }
    const std::optional<Instant>& lastSyncedAt() const { return lastSyncedAt_; }
    const std::optional<bool>& serverReachable() const { return serverReachable_; }
    const std::optional<std::string>& errorCode() const { return errorCode_; }
    const std::optional<Pending>& pending() const { return pending_; }

    // The device clock as a UTC instant.
    Instant now() const;
    // The business day (the calendar day in UTC+08:00) as UTC midnight.
    Day today() const;
    // The period key of today ("2026_03").
    std::string currentPeriod() const;
    // Not closed, not busy, no conflict and no pending commit. It does not ask whether a ledger
    // is loaded: a save before the first read fails with "LEDGER_NOT_LOADED".
    bool canWrite() const;
    // This session's clock, for the rules a screen builds.
    Clock clock() const;

    // Reads the account and the ledger.
    QCoro::Task<bool> refresh();
    // Applies `change` to the current ledger and commits the result.
    QCoro::Task<bool> save(Change change);
    // Sends the pending commit again, unchanged.
    QCoro::Task<bool> retry();
    // Reads back to find out whether the pending commit landed.
    QCoro::Task<bool> reconcile();
    // Closes access at once, for good: drops the key, the ledger and the pending commit.
    void lock();
    // Locks, stops telling observers and disconnects them.
    void dispose();

    // ---- monthly archives: sealed and opened here, so the data key never leaves the session ----
    // The service, for the archive calls that SessionArchives and the archiving run make.
    const std::shared_ptr<LedgerRemote>& remote() const { return remote_; }
    // The JSON text of `archive`'s sealed envelope (bound to its month), sealed on the compute
    // pool. Fails with "SESSION_CHANGED" when the session locks meanwhile.
    QCoro::Task<std::shared_ptr<const std::string>> sealArchive(LedgerPtr archive);
    // The ledger in an archive read answer ({"month", "envelope"}) of `period`, opened, decoded and
    // checked on the compute pool: the vault's codes for an envelope of another month, object or
    // business, "INVALID_ARCHIVE" for an answer or document that is not that month's archive.
    QCoro::Task<LedgerPtr> openArchive(ResponseBody answer, std::string period);
    // A failure of an archive call made for this session: lost access locks the session and tells
    // the owner as a failed read would; an unreachable service marks the connection.
    void noteArchiveFailure(const std::string& code);
    // Ciphertext bytes of the last confirmed ledger's envelope; 0 before the first stored revision.
    std::size_t sealedBytes() const { return sealedBytes_; }

Q_SIGNALS:
    void changed();

private:
    using Body = std::function<QCoro::Task<>(std::uint64_t)>;

    QCoro::Task<bool> run(Body body);
    QCoro::Task<> refreshBody(std::uint64_t generation);
    QCoro::Task<> saveBody(std::uint64_t generation, Change change);
    QCoro::Task<> retryBody(std::uint64_t generation);
    QCoro::Task<> reconcileBody(std::uint64_t generation);
    QCoro::Task<LedgerPtr> read(std::uint64_t generation);
    QCoro::Task<> push(std::uint64_t generation);
    void synced();
    void notify();
    // The sealing binding of a ledger revision.
    std::string tenant() const { return businessId_.toStdString(); }

    QString businessId_;
    QString serverAddress_;
    std::shared_ptr<LedgerRemote> remote_;
    AccessLost onAccessLost_;
    BusinessAccount account_;
    std::optional<SecretBytes> key_;
    LedgerPtr ledger_;
    Clock clock_;
    std::uint64_t generation_ = 0;
    std::int64_t syncedRevision_ = 0;
    bool closed_ = false;
    bool disposed_ = false;
    bool busy_ = false;
    bool conflict_ = false;
    std::optional<Instant> lastSyncedAt_;
    std::optional<bool> serverReachable_;
    std::optional<std::string> errorCode_;
    std::optional<Pending> pending_;
    std::size_t sealedBytes_ = 0;
};

using LedgerSessionPtr = std::shared_ptr<LedgerSession>;

// A session owned through a shared pointer that deletes it with deleteLater.
LedgerSessionPtr makeLedgerSession(BusinessAccount account, SecretBytes key,
                                   LedgerSession::AccessLost onAccessLost,
                                   std::shared_ptr<LedgerRemote> remote, QString serverAddress,
                                   QString businessId, Clock clock = {});

// The failure code of an exception caught by the session: the code of a SessionFailure,
// VaultFailure, RuleViolation or AccountFailure; "SYNC_FAILED" for anything else.
std::string failureCode(const std::exception_ptr& failure);

} // namespace korvila
