#pragma once
// The only component that talks to the account service. It signs the user in, keeps the bearer
// tokens (refreshing them shortly before they expire, one refresh shared by every caller), keeps
// the remembered session of a "remember me" sign-in in the secure store, and offers one
// operation per service endpoint. Every failure is an AccountFailure with an upper-case code.
//
// Late answers: every sign-in, restore, local sign-out and close() raises a generation counter.
// An operation remembers the generation it started in and, after each wait, fails with
// "SESSION_CHANGED" (changing nothing) when the generation moved or the client was closed.
// Coroutines also hold a shared "alive" token, so a client destroyed while they wait is never
// touched again.

#include "account/AccountFailure.h"
#include "account/AccountModel.h"
#include "account/AccountResponse.h"
#include "account/NativeAccountTransport.h"
#include "account/SecureAccountSessionStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvila {

namespace account_detail {
class Completion;
}

// The product uses the defaults; tests shorten the exchange limit and move the clock.
struct AccountClientOptions
{
    std::chrono::milliseconds exchangeLimit = NativeAccountTransport::defaultExchangeLimit;
    std::function<AccountInstant()> clock; // empty: the system clock
};

class AccountClient
{
public:
    using Clock = std::function<AccountInstant()>;
    using Options = AccountClientOptions;

    // Bearer tokens are refreshed when a call starts this close to their expiry (or later).
    static constexpr std::chrono::seconds refreshMargin{15};

    // Fails with "INVALID_SERVER_ADDRESS" unless validateEndpoint accepts the address.
    AccountClient(const QString& address, std::shared_ptr<SecureAccountSessionStore> sessionStore,
                  Options options = {});
    ~AccountClient();
    AccountClient(const AccountClient&) = delete;
    AccountClient& operator=(const AccountClient&) = delete;

    // HTTPS anywhere, plain HTTP only to this machine; no user information, query or fragment;
    // path empty or "/"; any port.
    static bool validateEndpoint(const QUrl& address);
    // The address resolved against "/" in its normal text form, e.g. "https://host:8443/".
    static QString baseText(const QUrl& address);

    const QUrl& base() const { return base_; }
    QString baseAddress() const { return baseText(base_); }

    // --- sign-in and account ---------------------------------------------------------------
    QCoro::Task<AccountProfile> signIn(QString email, QString password, bool remember);
    // `register` is reserved in C++, hence the name.
    QCoro::Task<> registerAccount(QString email, QString password);
    QCoro::Task<> resendConfirmation(QString email);
    QCoro::Task<> confirmEmailCode(QString code);
    QCoro::Task<> forgotPassword(QString email);
    QCoro::Task<> resetPassword(QString email, QString resetCode, QString newPassword);
    QCoro::Task<AccountProfile> account();
    QCoro::Task<AccountProfile> setupBusiness(QString name);
    QCoro::Task<> signOutAll();

    // --- sealed ledger and vault enrollment (answers returned as they came) ---------------
    QCoro::Task<ResponseBody> readLedger();
    // `envelopeJson` is the JSON text of the sealed envelope object.
    QCoro::Task<ResponseBody> commitLedger(std::string envelopeJson, std::int64_t expectedRevision,
                                           QString requestId);
    // Closed months of the business, each a sealed envelope stored once. `month` is "YYYY-MM";
    // any other text fails with "INPUT_NOT_ACCEPTED" without a request. The list answers
    // {"archives": [{"month", "bytes"}, ...]} oldest first; a read {"month", "envelope"} or
    // "ARCHIVE_NOT_FOUND"; a write {"month", "bytes"}, or "ARCHIVE_CONFLICT" when another
    // envelope is stored for the month.
    QCoro::Task<ResponseBody> listArchives();
    QCoro::Task<ResponseBody> readArchive(QString month);
    QCoro::Task<ResponseBody> writeArchive(QString month, std::string envelopeJson);
    QCoro::Task<ResponseBody> readVaultEnrollment();
    // `bundleJson` is the JSON text of the enrollment bundle object.
    QCoro::Task<ResponseBody> initializeVaultEnrollment(std::string bundleJson);

    // --- local session ----------------------------------------------------------------------
    // Forgets the tokens and deletes the remembered session; done when the deletion has run.
    QCoro::Task<> signOutLocal();
    // Ends the client for good: drops the tokens and aborts every open exchange.
    void close();
    // The remembered session of this server, signed in again; none when nothing is stored.
    QCoro::Task<std::optional<AccountProfile>> restoreSession();

    bool signedIn() const { return tokens_.has_value(); }
    bool closed() const { return closed_; }
    bool remember() const { return remember_; }
    std::uint64_t generation() const { return generation_; }

private:
    using Alive = std::shared_ptr<bool>;

    AccountInstant now() const;
    QUrl endpoint(const QString& path) const;
    // SESSION_CHANGED unless the client is alive, open and still in `generation`.
    void ensureCurrent(const Alive& alive, std::uint64_t generation) const;

    QCoro::Task<ResponseBody> request(QByteArray method, QString path, std::optional<std::string> body,
                                      std::optional<QString> token);
    QCoro::Task<ResponseBody> authorized(QByteArray method, QString path, std::optional<std::string> body);
    QCoro::Task<> refresh();
    QCoro::Task<> refreshOnce();
    QCoro::Task<> replaceTokens(Alive alive, std::uint64_t generation);
    QCoro::Task<AccountProfile> profileSaved(std::uint64_t generation);
    QCoro::Task<> runRefresh(std::shared_ptr<account_detail::Completion> flight);
    Tokens parseTokens(const ResponseBody& body) const;

    QCoro::Task<> saveSession(std::uint64_t generation);
    // Queues a write (value present) or a delete (none) behind every earlier storage step.
    QCoro::Task<> queueStorage(std::optional<QString> value, std::uint64_t generation);
    // Drops the tokens and deletes the remembered record, ignoring a store failure: used on the
    // way out of a failed operation whose own failure is what the caller must see.
    QCoro::Task<> endSession(std::uint64_t generation);
    // The clean-ups of failed operations.
    QCoro::Task<> endSessionIfCurrent(Alive alive, std::uint64_t generation);
    QCoro::Task<> endSessionIfRefused(Alive alive, std::uint64_t generation, std::string code);
    QCoro::Task<> signOutLocalIfAlive(Alive alive);
    QCoro::Task<> dropTokensIfCurrent(Alive alive, std::uint64_t generation);
    std::optional<Tokens> parseRecord(const QString& text) const;
    QString recordFor(const Tokens& tokens) const;

    QUrl base_;
    std::unique_ptr<NativeAccountTransport> transport_;
    std::shared_ptr<SecureAccountSessionStore> sessionStore_;
    Clock clock_;
    std::shared_ptr<account_detail::Completion> storageTail_;
    bool remember_ = false;
    std::optional<Tokens> tokens_;
    std::shared_ptr<account_detail::Completion> refreshInFlight_;
    std::uint64_t generation_ = 0;
    bool closed_ = false;
    Alive alive_ = std::make_shared<bool>(true);
};

// Profile and token checks, exposed for the gateway and tests.
AccountProfile parseProfile(const ResponseBody& body);
// "YYYY-MM" with a month from 01 to 12: how archives are keyed.
bool isArchiveMonth(const QString& month);

} // namespace korvila
