// Sign-in and the session's tokens (an access token and a rotating refresh token, stored only
// as hashes), and the account's own endpoints: its profile, its business and "log out everywhere".

#include "Crypto.h"
#include "Log.h"
#include "Service.h"
#include "ServiceSupport.h"

namespace korvila::server {

using namespace detail;

namespace {

// Attempts per client address. Sign-in failures also back off per account in LoginThrottle.
constexpr RateRule loginPerClient{200, 15 * 60};
// A client may refresh three times as often as it may sign in, over the same quarter hour.
constexpr RateRule refreshPerClient{600, 15 * 60};

// Reads the account together with its business, if there is one, through a LEFT JOIN. A missing
// account row throws StoreError. When a business is present, vaultProvisioned is always reported
// as true.
std::string profileJson(Connection& c, std::int64_t accountId)
{
    auto st = c.prepare(
        "SELECT a.email, b.id, b.name FROM accounts a LEFT JOIN businesses b ON b.account_id = a.id "
        "WHERE a.id = ?");
    st.bind(1, accountId);
    if (!st.step())
        throw StoreError("account vanished");
    json::Writer w;
    w.beginObject().key("email").string(st.text(0)).key("business");
    if (st.isNull(1)) {
        w.null();
    } else {
        w.beginObject()
            .key("id")
            .string(st.text(1))
            .key("name")
            .string(st.text(2))
            .key("vaultProvisioned")
            .boolean(true)
            .endObject();
    }
    w.endObject();
    return w.take();
}

} // namespace

// Both tokens are fresh secrets that the caller sees only here; the tables keep their SHA-256 hex,
// valid for an hour and thirty days. The inserts use the caller's transaction, so nothing is kept
// unless it commits.
std::string Service::issueTokens(Database::Transaction& tx, std::int64_t sessionId)
{
    auto now = clock_.now();
    auto access = newSecret();
    auto refreshToken = newSecret();
    tx.prepare("INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)")
        .bind(1, sha256Hex(access))
        .bind(2, sessionId)
        .bind(3, now + accessTokenSeconds)
        .run();
    tx.prepare("INSERT INTO refresh_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)")
        .bind(1, sha256Hex(refreshToken))
        .bind(2, sessionId)
        .bind(3, now + refreshTokenSeconds)
        .run();
    json::Writer w;
    w.beginObject()
        .key("tokenType")
        .string("Bearer")
        .key("accessToken")
        .string(access)
        .key("refreshToken")
        .string(refreshToken)
        .key("expiresIn")
        .integer(accessTokenSeconds)
        .endObject();
    return w.take();
}

Reply Service::login(std::string_view body, std::string_view client)
{
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"email", "password"}))
        return badRequest();
    auto email = stringMember(doc->root(), "email");
    auto password = stringMember(doc->root(), "password");
    // A password over 1024 bytes is refused before any limit is counted or any hash is computed.
    if (!email || !password || password->size() > 1024)
        return badRequest();
    // The trimmed, lower-cased address is both the lookup key and the throttle's account, so
    // variants in case share one back-off.
    auto key = lowerAscii(trim(*email));
    // The client limit comes first, so a client over its limit reserves nothing against the
    // account.
    if (auto wait = limiter_.admit("login:client:" + std::string(client), loginPerClient))
        return tooMany(wait);
    // Reserved before the slow check, so parallel guesses cannot pass the allowance; unknown
    // addresses are throttled the same way, so the answers tell nothing.
    auto ticket = throttle_.reserve(key, std::string(client));
    if (!ticket.granted)
        return tooMany(ticket.retryAfter);
    std::int64_t accountId = 0;
    std::string stored;
    bool verified = false;
    {
        auto tx = db_.read();
        auto find = tx.prepare("SELECT id, password_hash, verified FROM accounts WHERE email_key = ?");
        find.bind(1, key);
        if (find.step()) {
            accountId = find.integer(0);
            stored = find.text(1);
            verified = find.integer(2) != 0;
        }
    }
    // An account activated without a password (a contested registration) has an empty hash.
    bool usable = accountId && verified && !stored.empty();
    // The hash is verified in every case, and usable is tested only afterwards. Unknown,
    // unverified and passwordless accounts therefore cost the same time as a wrong password.
    bool ok = hasher_.verify(usable ? stored : dummyHash_, *password) && usable;
    if (!ok)
        return error(401, "AUTHENTICATION_REQUIRED"); // the reservation stays as the failure
    // Only a correct password settles the ticket.
    throttle_.succeeded(ticket);
    // Stronger parameters than the stored hash's: store a fresh hash now that the password is known.
    std::optional<std::string> rehash;
    // The UPDATE below also matches the old hash, so if the password changed between the read and
    // this write, that newer hash is not overwritten.
    if (hasher_.needsRehash(stored))
        rehash = hasher_.hash(*password);
    auto now = clock_.now();
    auto tx = db_.write();
    if (rehash)
        tx.prepare("UPDATE accounts SET password_hash = ? WHERE id = ? AND password_hash = ?")
            .bind(1, *rehash)
            .bind(2, accountId)
            .bind(3, stored)
            .run();
    // Expired access tokens are useless; clear them while we are writing anyway.
    tx.prepare("DELETE FROM access_tokens WHERE expires_at < ?").bind(1, now - 86400).run();
    tx.prepare("DELETE FROM email_codes WHERE expires_at < ?").bind(1, now - 86400).run();
    std::int64_t sessionId = 0;
    {
        // The row returned by step() carries the new session's id, to which both tokens are tied.
        auto insert = tx.prepare("INSERT INTO sessions (account_id, created_at) VALUES (?, ?) RETURNING id");
        insert.bind(1, accountId).bind(2, now);
        insert.step();
        sessionId = insert.integer(0);
    }
    auto tokens = issueTokens(tx, sessionId);
    tx.commit();
    return Reply{200, tokens};
}

Reply Service::refresh(std::string_view body, std::string_view client)
{
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"refreshToken"}))
        return badRequest();
    auto token = stringMember(doc->root(), "refreshToken");
    if (!token)
        return badRequest();
    if (!limiter_.allow("refresh:client:" + std::string(client), refreshPerClient))
        return error(429, "TOO_MANY_ATTEMPTS");
    auto now = clock_.now();
    // The whole refresh runs in one write transaction. Two uses of one token therefore take turns,
    // and the second sees used_at already set.
    auto tx = db_.write();
    auto find = tx.prepare("SELECT r.expires_at, r.used_at, s.revoked_at, s.id FROM refresh_tokens r "
                           "JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?");
    find.bind(1, sha256Hex(*token));
    // Unknown tokens answer 401. Revocation is checked before use and expiry, so a revoked session
    // answers 403 even for a used or expired token.
    if (!find.step())
        return error(401, "AUTHENTICATION_REQUIRED");
    auto sessionId = find.integer(3);
    if (!find.isNull(2))
        return error(403, "SESSION_REVOKED");
    // Reuse is checked before expiry, so even an expired token presented a second time revokes its
    // session. The revocation is committed before answering.
    if (!find.isNull(1)) {
        // A refresh token used twice means a copy exists somewhere: end the whole session.
        tx.prepare("UPDATE sessions SET revoked_at = ? WHERE id = ?").bind(1, now).bind(2, sessionId).run();
        tx.commit();
        log::warning("auth", "refresh token reuse, session " + std::to_string(sessionId) + " revoked");
        return error(403, "SESSION_REVOKED");
    }
    if (find.integer(0) <= now)
        return error(401, "AUTHENTICATION_REQUIRED");
    // The token is marked as used rather than deleted, which is what lets a later reuse be
    // detected.
    tx.prepare("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?")
        .bind(1, now)
        .bind(2, sha256Hex(*token))
        .run();
    auto tokens = issueTokens(tx, sessionId);
    tx.commit();
    return Reply{200, tokens};
}

Reply Service::account(const Principal& p)
{
    auto tx = db_.read();
    return Reply{200, profileJson(tx.conn(), p.accountId)};
}

Reply Service::createBusiness(const Principal& p, std::string_view body)
{
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"name"}))
        return badRequest();
    auto raw = stringMember(doc->root(), "name");
    if (!raw)
        return badRequest();
    auto name = trim(*raw);
    auto length = codePoints(name);
    // The name is trimmed and then counted in code points: it must be 1 to 120 long, with no
    // control characters.
    if (length < 1 || length > 120 || hasControl(name))
        return badRequest();
    auto tx = db_.write();
    // The check and the insert share one write transaction, so two parallel requests cannot both
    // create a business.
    if (businessOf(tx.conn(), p.accountId))
        return error(409, "BUSINESS_ALREADY_EXISTS");
    tx.prepare("INSERT INTO businesses (id, account_id, name, created_at) VALUES (?, ?, ?, ?)")
        .bind(1, newUuid())
        .bind(2, p.accountId)
        .bind(3, name)
        .bind(4, clock_.now())
        .run();
    // The profile is read inside the same transaction, so it already shows the business just
    // inserted.
    auto profile = profileJson(tx.conn(), p.accountId);
    tx.commit();
    return Reply{200, profile};
}

Reply Service::logoutAll(const Principal& p)
{
    auto tx = db_.write();
    revokeSessions(tx, p.accountId, clock_.now());
    tx.commit();
    // The default Reply answers 200 with an empty JSON object.
    return Reply{};
}

} // namespace korvila::server
