#pragma once
// The account service's logic, independent of HTTP: one call per request, answering a status and
// a JSON body. Accounts, e-mail codes, sessions with rotating refresh tokens, the business, its
// enrollment bundle, the sealed ledger's revisions and its monthly archives all live in one
// database (SQLite, or PostgreSQL shared by several processes); every change runs in one
// transaction. The e-mail endpoints answer at once and
// do their work on the mail queue. See server/README.md for the limits and what is kept, and its
// "Source layout" for which file holds which endpoints.

#include "Clock.h"
#include "Mailer.h"
#include "PasswordHasher.h"
#include "RateLimiter.h"
#include "Store.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvila::server {

struct Reply
{
    int status = 200;
    std::string body = "{}";
    // Seconds for a "Retry-After" header; 0 sends none.
    std::int64_t retryAfter = 0;
};

inline constexpr std::int64_t defaultLedgerQuotaBytes = 64ll * 1024 * 1024;

struct ServiceOptions
{
    Argon2Cost argon2;
    bool rateLimits = true;
    // Sealed bytes one business may keep: the ledger with its history, and its archives.
    std::int64_t ledgerQuotaBytes = defaultLedgerQuotaBytes;
};

inline constexpr std::int64_t accessTokenSeconds = 3600;
inline constexpr std::int64_t refreshTokenSeconds = 30 * 86400;
inline constexpr std::int64_t emailCodeSeconds = 30 * 60;
inline constexpr std::size_t ledgerBodyLimit = 12u * 1024u * 1024u;
inline constexpr std::size_t defaultBodyLimit = 64u * 1024u;

class Service
{
public:
    // `mailer` may be null: the e-mail endpoints then answer 503 "EMAIL_NOT_CONFIGURED".
    Service(Database& db, Mailer* mailer, const Clock& clock, ServiceOptions options = {});
    // Runs the queued e-mail work before the database goes away.
    ~Service();

    // Creates or upgrades the schema.
    static void migrate(Database& db);
    // Largest request body accepted on this path.
    static std::size_t bodyLimit(std::string_view path);

    Reply handle(std::string_view method, std::string_view path, std::string_view body,
                 std::string_view authorization, std::string_view clientAddress);
    // Asked before a body larger than `defaultBodyLimit` is read on a path that allows one: the
    // answer to send instead when the bearer token is not accepted, nothing when it is.
    std::optional<Reply> refuseBody(std::string_view path, std::string_view authorization);
    // Waits until the e-mail work queued so far has run (tests, shutdown).
    void drainMail() { mailQueue_.drain(); }

private:
    // The signed-in caller of a bearer endpoint.
    struct Principal
    {
        std::int64_t accountId = 0;
        std::int64_t sessionId = 0;
    };
    // The token check of every bearer endpoint (Service.cpp): the refusal to answer, or nothing
    // with `out` filled in.
    std::optional<Reply> authenticate(std::string_view authorization, Principal& out);

    // E-mail flows (ServiceEmail.cpp).
    Reply registerAccount(std::string_view body, std::string_view client);
    Reply resendConfirmation(std::string_view body, std::string_view client);
    Reply forgotPassword(std::string_view body, std::string_view client);
    Reply verifyCode(std::string_view body, std::string_view client);
    Reply resetPassword(std::string_view body, std::string_view client);
    // An e-mail endpoint's request once admitted: the address as typed (trimmed), its lower-case
    // key, and the password (registration only).
    struct MailRequest
    {
        std::string address;
        std::string key;
        std::string password;
    };
    // The checks every e-mail endpoint makes before it queues its work, in this order: a body
    // with exactly "email" (and "password" when `withPassword`), a plausible address (and a
    // valid password), mail configured, then the limits per client and per mailbox. The
    // refusal to answer, or nothing with `out` filled in.
    std::optional<Reply> admitMailRequest(std::string_view body, std::string_view client, bool withPassword,
                                          MailRequest& out);
    // Queues `job` (the lookup, the code and the mail of an e-mail endpoint); the answer is the
    // same whatever the job will find.
    Reply later(MailQueue::Job job);
    // Sends, and logs a failure (the answer went long ago).
    void deliver(const MailMessage& message);
    void registerLater(const std::string& address, const std::string& key, const std::string& hash,
                       const std::string& comparedHash, bool samePassword);

    // Sign-in, tokens and the account (ServiceAccounts.cpp).
    Reply login(std::string_view body, std::string_view client);
    Reply refresh(std::string_view body, std::string_view client);
    Reply account(const Principal& p);
    Reply createBusiness(const Principal& p, std::string_view body);
    Reply logoutAll(const Principal& p);
    std::string issueTokens(Database::Transaction& tx, std::int64_t sessionId);

    // The vault (ServiceVault.cpp).
    Reply readEnrollment(const Principal& p);
    Reply initializeEnrollment(const Principal& p, std::string_view body);
    Reply readLedger(const Principal& p);
    Reply commitLedger(const Principal& p, std::string_view body);
    // Closed months, each stored once per business (ServiceVault.cpp).
    Reply listArchives(const Principal& p);
    Reply readArchive(const Principal& p, std::string_view month);
    Reply writeArchive(const Principal& p, std::string_view body);
    // The business a large upload of one `kind` ("commit", "archive") goes to: the caller's, with
    // its vault ready, within the per-account limits of that kind. Otherwise nothing, with the
    // refusal to answer in `refused`.
    std::optional<std::string> uploadingBusiness(const Principal& p, std::string_view kind, std::size_t bytes,
                                                 Reply& refused);
    // Trims the ledger's history after a commit of `head`, then to the quota.
    void pruneLedger(Database::Transaction& tx, const std::string& business, std::int64_t head);
    // Drops the oldest revisions before `keepFrom` until the business is within its quota.
    // Archives count in the quota and are never dropped.
    void trimToQuota(Database::Transaction& tx, const std::string& business, std::int64_t keepFrom);

    Database& db_;
    Mailer* mailer_;
    const Clock& clock_;
    PasswordHasher hasher_;
    RateLimiter limiter_;
    LoginThrottle throttle_;
    std::int64_t ledgerQuota_;
    // A hash of a random password, verified against when the account is unknown so that a
    // sign-in takes as long whether or not the address has an account.
    std::string dummyHash_;
    // Last member: destroyed first, after its jobs (which use the members above) have run.
    MailQueue mailQueue_;
};

} // namespace korvila::server
