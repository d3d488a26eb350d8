// The service's front: construction, routing of a request to its endpoint, and the bearer
// token check. The endpoints live beside it: ServiceEmail.cpp (registration, codes, password
// reset), ServiceAccounts.cpp (sign-in, tokens, the account and its business), ServiceVault.cpp
// (enrollment, the sealed ledger and its archives), ServiceSchema.cpp (the database schema).

#include "Service.h"

#include "Crypto.h"
#include "Log.h"
#include "ServiceSupport.h"
#include "VaultShape.h"

#include <algorithm>

namespace korvila::server {

using namespace detail;

// Limits are switched on or off from the options; on PostgreSQL they keep their counts in the
// shared database. dummyHash_ is a hash of a fresh random secret, which login verifies against
// when no usable account is found.
Service::Service(Database& db, Mailer* mailer, const Clock& clock, ServiceOptions options)
    : db_(db), mailer_(mailer), clock_(clock), hasher_(options.argon2), limiter_(clock), throttle_(clock),
      ledgerQuota_(options.ledgerQuotaBytes)
{
    limiter_.setEnabled(options.rateLimits);
    throttle_.setEnabled(options.rateLimits);
    // Several processes may share a PostgreSQL database: their limits must add up.
    if (db.engine() == Database::Engine::postgresql) {
        limiter_.share(db);
        throttle_.share(db);
    }
    dummyHash_ = hasher_.hash(newSecret());
}

Service::~Service()
{
    mailQueue_.stop();
}

// Only the ledger and archive collections get the 12 MiB limit, whatever the method. One month's
// archive path and every other path get 64 KiB.
std::size_t Service::bodyLimit(std::string_view path)
{
    // An archive is as large as the ledger it was cut from.
    return path == "/api/vault/ledger" || path == "/api/vault/archives" ? ledgerBodyLimit : defaultBodyLimit;
}

// The unauthenticated POST endpoints are matched first. Any other request that is not a known
// bearer endpoint answers 404 before the token is looked at, so unknown paths never reach the
// database.
Reply Service::handle(std::string_view method, std::string_view path, std::string_view body,
                      std::string_view authorization, std::string_view client)
{
    try {
        if (method == "POST") {
            if (path == "/auth/register")
                return registerAccount(body, client);
            if (path == "/auth/resendConfirmationEmail")
                return resendConfirmation(body, client);
            if (path == "/auth/verifyCode")
                return verifyCode(body, client);
            if (path == "/auth/login")
                return login(body, client);
            if (path == "/auth/refresh")
                return refresh(body, client);
            if (path == "/auth/forgotPassword")
                return forgotPassword(body, client);
            if (path == "/auth/resetPassword")
                return resetPassword(body, client);
        }
        constexpr std::string_view archivePrefix = "/api/vault/archives/";
        // Everything after the prefix, even an empty rest, is passed on as the month.
        bool archiveRead = method == "GET" && path.starts_with(archivePrefix);
        bool bearerGet = method == "GET" && (path == "/api/account" || path == "/api/vault/enrollment" ||
                                             path == "/api/vault/ledger" || path == "/api/vault/archives");
        bool bearerPost =
            method == "POST" &&
            (path == "/api/account/business" || path == "/api/account/logout-all" ||
             path == "/api/vault/enrollment" || path == "/api/vault/ledger" || path == "/api/vault/archives");
        if (!bearerGet && !bearerPost && !archiveRead)
            return error(404, "NOT_FOUND");
        Principal p;
        if (auto refused = authenticate(authorization, p))
            return *refused;
        // This dispatch relies on the checks above: a POST to /api/account never gets here, and
        // the last line is reached only for /api/vault/ledger.
        if (path == "/api/account")
            return account(p);
        if (path == "/api/account/business")
            return createBusiness(p, body);
        if (path == "/api/account/logout-all")
            return logoutAll(p);
        if (path == "/api/vault/enrollment")
            return method == "GET" ? readEnrollment(p) : initializeEnrollment(p, body);
        if (archiveRead)
            return readArchive(p, path.substr(archivePrefix.size()));
        if (path == "/api/vault/archives")
            return method == "GET" ? listArchives(p) : writeArchive(p, body);
        return method == "GET" ? readLedger(p) : commitLedger(p, body);
    } catch (const std::exception& e) {
        // Only a known endpoint can fail, so method and path are ours; the message names the
        // failing step only (never request data).
        log::error("service", std::string(method) + " " + std::string(path) + " failed: " + e.what());
        return error(500, "INTERNAL_ERROR");
    }
}

std::optional<Reply> Service::refuseBody(std::string_view path, std::string_view authorization)
{
    // Only paths whose limit exceeds the default are checked this early; on the others handle
    // checks the token. A failing lookup is answered with 500, which the caller then sends instead
    // of reading the body.
    if (bodyLimit(path) <= defaultBodyLimit)
        return std::nullopt;
    try {
        Principal p;
        return authenticate(authorization, p);
    } catch (const std::exception& e) {
        log::error("auth", "token check before the body of " + std::string(path) + " failed: " + e.what());
        return error(500, "INTERNAL_ERROR");
    }
}

std::optional<Reply> Service::authenticate(std::string_view authorization, Principal& out)
{
    // The first seven characters, space included, are compared without regard to case. A shorter
    // header lowers to something shorter and is refused.
    std::string_view scheme = authorization.substr(0, std::min<std::size_t>(7, authorization.size()));
    if (lowerAscii(scheme) != "bearer ")
        return error(401, "AUTHENTICATION_REQUIRED");
    auto token = trim(authorization.substr(7));
    // 43 unpadded base64url characters hold exactly 32 bytes. Anything else is refused without
    // touching the database.
    if (token.size() != 43 || !isCanonicalBase64url(token, 32, 32))
        return error(401, "AUTHENTICATION_REQUIRED");
    auto tx = db_.read();
    auto st = tx.prepare("SELECT t.expires_at, s.revoked_at, s.account_id, s.id FROM access_tokens t "
                         "JOIN sessions s ON s.id = t.session_id WHERE t.token_hash = ?");
    // Only the SHA-256 hex of a token is stored, so the presented token is hashed to find it. A
    // token is refused once now reaches expires_at: with expires_at 1000, it is refused at 1000.
    st.bind(1, sha256Hex(token));
    if (!st.step() || st.integer(0) <= clock_.now())
        return error(401, "AUTHENTICATION_REQUIRED");
    // Expiry is checked first, so an expired token of a revoked session answers 401 rather than
    // 403.
    if (!st.isNull(1))
        return error(403, "SESSION_REVOKED");
    out.accountId = st.integer(2);
    out.sessionId = st.integer(3);
    return std::nullopt;
}

} // namespace korvila::server
