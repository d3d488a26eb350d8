#include "Service.h"

#include "Crypto.h"
#include "VaultShape.h"

#include "json/Json.h"
#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

namespace korvila::server {

namespace {

// Limits on attempts per client address and per mailbox. Sign-in failures back off in
// LoginThrottle.
constexpr RateRule loginPerClient{200, 15 * 60};
constexpr RateRule mailPerAddress{5, 60 * 60};
constexpr RateRule mailPerClient{50, 60 * 60};
constexpr RateRule codeAttemptsPerClient{30, 15 * 60};
constexpr RateRule refreshPerClient{600, 15 * 60};
// Commits per account: a busy hour of edits passes, a flood of large ledgers does not.
constexpr RateRule commitsPerMinute{30, 60};
constexpr RateRule commitsPerHour{600, 60 * 60};
constexpr RateRule commitBytesPerHour{512ll * 1024 * 1024, 60 * 60};
// A reset code stops working after this many wrong codes for its account.
constexpr std::int64_t resetAttemptsPerCode = 5;
// Ledger history kept besides the current revision: the newest few, and the last revision of
// each day for a week.
constexpr std::int64_t recentRevisions = 5;
constexpr std::int64_t snapshotDays = 7;

const char* const verifyPrefix = "KVE1.";
const char* const resetPrefix = "KVR1.";

Reply error(int status, std::string_view code)
{
    json::Writer w;
    w.beginObject().key("code").string(code).endObject();
    return Reply{status, w.take()};
}

Reply badRequest()
{
    return error(400, "INVALID_REQUEST");
}

Reply tooMany(std::int64_t retryAfter)
{
    auto reply = error(429, "TOO_MANY_ATTEMPTS");
    reply.retryAfter = retryAfter;
    return reply;
}

// The request body as a JSON object, or nothing.
std::optional<json::Document> parseObject(std::string_view body)
{
    try {
        auto doc = json::Document::parse(body);
        if (!doc.root().isObject())
            return std::nullopt;
        return doc;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Unicode code points in valid UTF-8.
std::size_t codePoints(std::string_view s)
{
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool hasControl(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// A plausible address that is safe to put in a mail header and an SMTP envelope.
bool isEmail(std::string_view e)
{
    if (e.size() < 3 || e.size() > 254 || hasControl(e))
        return false;
    for (char c : e)
        if (c == ' ' || std::string_view("<>,;:\"\\()[]").find(c) != std::string_view::npos)
            return false;
    auto at = e.find('@');
    return at != std::string_view::npos && at > 0 && at <= 64 && at + 1 < e.size() &&
           e.find('@', at + 1) == std::string_view::npos;
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

bool isPassword(std::string_view p)
{
    auto n = codePoints(p);
    return n >= 15 && n <= 128;
}

// The string member `key`, if the object has it as a string.
std::optional<std::string_view> stringMember(const json::Value& obj, std::string_view key)
{
    auto v = obj.find(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->asString();
}

std::string verifyMessage(const std::string& code)
{
    return "Kode verifikasi akun Korvila Anda:\n\n" + code +
           "\n\nMasukkan kode ini di aplikasi Korvila. Kode berlaku 30 menit dan hanya sekali pakai.\n"
           "Jika Anda tidak mendaftar, abaikan e-mail ini.\n";
}

std::string resetMessage(const std::string& code)
{
    return "Kode untuk mengatur ulang kata sandi akun Korvila Anda:\n\n" + code +
           "\n\nKode berlaku 30 menit dan hanya sekali pakai. Setelah kata sandi diganti, semua sesi masuk "
           "akan berakhir.\nJika Anda tidak memintanya, abaikan e-mail ini.\n";
}

std::string noticeMessage()
{
    return "Seseorang mencoba mendaftar dengan alamat e-mail ini, tetapi akun Korvila untuk alamat ini sudah "
           "ada.\n\nSilakan masuk, atau gunakan \"Lupa kata sandi\" jika Anda lupa kata sandi.\n";
}

std::string activatedMessage()
{
    return "Alamat e-mail ini sudah terverifikasi dan akun Korvila Anda sudah aktif.\n\n"
           "Alamat ini didaftarkan lebih dari sekali dengan kata sandi yang berbeda. Demi keamanan, "
           "tidak ada kata sandi yang berlaku. Buka aplikasi Korvila, pilih \"Lupa password?\", lalu "
           "buat kata sandi baru dengan kode yang dikirim ke alamat ini.\n";
}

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

std::optional<std::string> businessOf(Connection& c, std::int64_t accountId)
{
    auto st = c.prepare("SELECT id FROM businesses WHERE account_id = ?");
    st.bind(1, accountId);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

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

Service::Service(Database& db, Mailer* mailer, const Clock& clock, ServiceOptions options)
    : db_(db), mailer_(mailer), clock_(clock), hasher_(options.argon2), limiter_(clock), throttle_(clock),
      ledgerQuota_(options.ledgerQuotaBytes)
{
    limiter_.setEnabled(options.rateLimits);
    throttle_.setEnabled(options.rateLimits);
    dummyHash_ = hasher_.hash(newSecret());
}

Service::~Service()
{
    mailQueue_.stop();
}

void Service::migrate(Database& db)
{
    auto tx = db.write();
    auto version = tx.prepare("PRAGMA user_version");
    version.step();
    auto current = version.integer(0);
    if (current > 2)
        throw StoreError("the database was written by a newer korvila-server (schema " +
                         std::to_string(current) + ")");
    if (current < 1) {
        tx.conn().exec(R"sql(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    email_key TEXT NOT NULL UNIQUE,
    email TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    verified INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE email_codes (
    code_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('verify', 'reset')),
    password_hash TEXT,
    expires_at INTEGER NOT NULL,
    failures INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX email_codes_account ON email_codes(account_id, kind);
CREATE TABLE sessions (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    revoked_at INTEGER
);
CREATE INDEX sessions_account ON sessions(account_id);
CREATE TABLE refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    used_at INTEGER
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
CREATE TABLE access_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
);
CREATE INDEX access_tokens_expiry ON access_tokens(expires_at);
CREATE TABLE businesses (
    id TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL UNIQUE REFERENCES accounts(id),
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE enrollments (
    business_id TEXT PRIMARY KEY REFERENCES businesses(id),
    bundle TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE ledger_revisions (
    business_id TEXT NOT NULL REFERENCES businesses(id),
    revision INTEGER NOT NULL,
    request_id TEXT NOT NULL,
    envelope TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (business_id, revision),
    UNIQUE (business_id, request_id)
);
PRAGMA user_version = 1;
)sql");
    }
    if (current < 2) {
        // A pending address registered with more than one password is "contested": its code
        // activates it without a usable password. Each revision knows its size for the quota.
        tx.conn().exec(R"sql(
ALTER TABLE accounts ADD COLUMN contested INTEGER NOT NULL DEFAULT 0;
UPDATE accounts SET contested = 1 WHERE verified = 0 AND
    (SELECT COUNT(DISTINCT password_hash) FROM email_codes c
     WHERE c.account_id = accounts.id AND c.kind = 'verify') > 1;
ALTER TABLE ledger_revisions ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;
UPDATE ledger_revisions SET bytes = length(CAST(envelope AS BLOB));
PRAGMA user_version = 2;
)sql");
    }
    tx.commit();
}

std::size_t Service::bodyLimit(std::string_view path)
{
    return path == "/api/vault/ledger" ? ledgerBodyLimit : defaultBodyLimit;
}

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
        bool bearerGet = method == "GET" && (path == "/api/account" || path == "/api/vault/enrollment" ||
                                             path == "/api/vault/ledger");
        bool bearerPost =
            method == "POST" && (path == "/api/account/business" || path == "/api/account/logout-all" ||
                                 path == "/api/vault/enrollment" || path == "/api/vault/ledger");
        if (!bearerGet && !bearerPost)
            return error(404, "NOT_FOUND");
        Principal p;
        if (auto refused = authenticate(authorization, p))
            return *refused;
        if (path == "/api/account")
            return account(p);
        if (path == "/api/account/business")
            return createBusiness(p, body);
        if (path == "/api/account/logout-all")
            return logoutAll(p);
        if (path == "/api/vault/enrollment")
            return method == "GET" ? readEnrollment(p) : initializeEnrollment(p, body);
        return method == "GET" ? readLedger(p) : commitLedger(p, body);
    } catch (const std::exception& e) {
        // The message names the failing step only (never request data).
        std::cerr << "error: " << method << " " << path << ": " << e.what() << std::endl;
        return error(500, "INTERNAL_ERROR");
    }
}

std::optional<Reply> Service::refuseBody(std::string_view path, std::string_view authorization)
{
    if (bodyLimit(path) <= defaultBodyLimit)
        return std::nullopt;
    try {
        Principal p;
        return authenticate(authorization, p);
    } catch (const std::exception& e) {
        std::cerr << "error: token check before the body of " << path << ": " << e.what() << std::endl;
        return error(500, "INTERNAL_ERROR");
    }
}

std::optional<Reply> Service::authenticate(std::string_view authorization, Principal& out)
{
    std::string_view scheme = authorization.substr(0, std::min<std::size_t>(7, authorization.size()));
    if (lowerAscii(scheme) != "bearer ")
        return error(401, "AUTHENTICATION_REQUIRED");
    auto token = trim(authorization.substr(7));
    if (token.size() != 43 || !isCanonicalBase64url(token, 32, 32))
        return error(401, "AUTHENTICATION_REQUIRED");
    auto tx = db_.read();
    auto st = tx.prepare("SELECT t.expires_at, s.revoked_at, s.account_id, s.id FROM access_tokens t "
                         "JOIN sessions s ON s.id = t.session_id WHERE t.token_hash = ?");
    st.bind(1, sha256Hex(token));
    if (!st.step() || st.integer(0) <= clock_.now())
        return error(401, "AUTHENTICATION_REQUIRED");
    if (!st.isNull(1))
        return error(403, "SESSION_REVOKED");
    out.accountId = st.integer(2);
    out.sessionId = st.integer(3);
    return std::nullopt;
}

Reply Service::later(MailQueue::Job job)
{
    // A full queue is a flood, not a property of the address: the same answer for every address.
    if (!mailQueue_.push(std::move(job)))
        return error(503, "EMAIL_DELIVERY_FAILED");
    return Reply{};
}

void Service::deliver(const MailMessage& message)
{
    try {
        mailer_->send(message);
    } catch (const MailDeliveryError& e) {
        // The answer has long gone; the user asks for the mail again. Never log the address.
        std::cerr << "mail: delivery failed: " << e.what() << std::endl;
    }
}

Reply Service::registerAccount(std::string_view body, std::string_view client)
{
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"email", "password"}))
        return badRequest();
    auto email = stringMember(doc->root(), "email");
    auto password = stringMember(doc->root(), "password");
    if (!email || !password)
        return badRequest();
    auto address = trim(*email);
    if (!isEmail(address) || !isPassword(*password))
        return badRequest();
    if (!mailer_)
        return error(503, "EMAIL_NOT_CONFIGURED");
    auto key = lowerAscii(address);
    if (!limiter_.allow("mail:client:" + std::string(client), mailPerClient) ||
        !limiter_.allow("mail:address:" + key, mailPerAddress))
        return error(429, "TOO_MANY_ATTEMPTS");
    // The slow part runs here, the same for every address: hash the password, and compare it
    // with the pending registration's (with a throw-away hash when there is none).
    auto hash = hasher_.hash(*password);
    std::string pending;
    {
        auto tx = db_.read();
        auto find = tx.prepare("SELECT password_hash FROM accounts WHERE email_key = ? AND verified = 0");
        find.bind(1, key);
        if (find.step())
            pending = find.text(0);
    }
    bool same = hasher_.verify(pending.empty() ? dummyHash_ : pending, *password) && !pending.empty();
    return later([this, address = std::string(address), key, hash, pending, same] {
        registerLater(address, key, hash, pending, same);
    });
}

void Service::registerLater(const std::string& address, const std::string& key, const std::string& hash,
                            const std::string& comparedHash, bool samePassword)
{
    auto now = clock_.now();
    MailMessage message{address, "", "", "", ""};
    {
        auto tx = db_.write();
        auto find = tx.prepare("SELECT id, verified, password_hash FROM accounts WHERE email_key = ?");
        find.bind(1, key);
        std::int64_t accountId = 0;
        if (!find.step()) {
            auto insert = tx.prepare("INSERT INTO accounts (email_key, email, password_hash, verified, "
                                     "created_at) VALUES (?, ?, ?, 0, ?)");
            insert.bind(1, key).bind(2, address).bind(3, hash).bind(4, now).run();
            accountId = tx.conn().lastInsertId();
        } else if (find.integer(1) != 0) {
            // Answered exactly as for a new address; the owner learns of the attempt by mail.
            message.kind = "notice";
            message.subject = "Akun Korvila Anda sudah terdaftar";
            message.body = noticeMessage();
        } else {
            accountId = find.integer(0);
            // Whoever reads the mailbox must never end up with a password someone else chose:
            // a second, different password makes the registration contested, and its code then
            // activates the account without a password (the owner sets one by password reset).
            if (!samePassword || find.text(2) != comparedHash)
                tx.prepare("UPDATE accounts SET contested = 1 WHERE id = ?").bind(1, accountId).run();
        }
        if (message.kind.empty()) {
            message.code = verifyPrefix + newSecret();
            tx.prepare("INSERT INTO email_codes (code_hash, account_id, kind, expires_at) "
                       "VALUES (?, ?, 'verify', ?)")
                .bind(1, sha256Hex(message.code))
                .bind(2, accountId)
                .bind(3, now + emailCodeSeconds)
                .run();
            message.kind = "verify";
            message.subject = "Kode verifikasi Korvila";
            message.body = verifyMessage(message.code);
        }
        tx.commit();
    }
    deliver(message);
}

Reply Service::resendConfirmation(std::string_view body, std::string_view client)
{
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"email"}))
        return badRequest();
    auto email = stringMember(doc->root(), "email");
    if (!email)
        return badRequest();
    auto address = trim(*email);
    if (!isEmail(address))
        return badRequest();
    if (!mailer_)
        return error(503, "EMAIL_NOT_CONFIGURED");
    auto key = lowerAscii(address);
    if (!limiter_.allow("mail:client:" + std::string(client), mailPerClient) ||
        !limiter_.allow("mail:address:" + key, mailPerAddress))
        return error(429, "TOO_MANY_ATTEMPTS");
    return later([this, address = std::string(address), key] { resendLater(address, key); });
}

void Service::resendLater(const std::string& address, const std::string& key)
{
    MailMessage message{address, "Kode verifikasi Korvila", "", "verify", ""};
    {
        auto tx = db_.write();
        auto find = tx.prepare("SELECT id FROM accounts WHERE email_key = ? AND verified = 0");
        find.bind(1, key);
        if (!find.step())
            return; // unknown or already verified: no mail
        message.code = verifyPrefix + newSecret();
        tx.prepare("INSERT INTO email_codes (code_hash, account_id, kind, expires_at) "
                   "VALUES (?, ?, 'verify', ?)")
            .bind(1, sha256Hex(message.code))
            .bind(2, find.integer(0))
            .bind(3, clock_.now() + emailCodeSeconds)
            .run();
        message.body = verifyMessage(message.code);
        tx.commit();
    }
    deliver(message);
}

Reply Service::verifyCode(std::string_view body, std::string_view client)
{
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"code"}))
        return badRequest();
    auto code = stringMember(doc->root(), "code");
    if (!code)
        return badRequest();
    if (!limiter_.allow("code:client:" + std::string(client), codeAttemptsPerClient))
        return error(429, "TOO_MANY_ATTEMPTS");
    auto text = trim(*code);
    if (!text.starts_with(verifyPrefix) || text.size() > 8192)
        return error(400, "INVALID_VERIFICATION_CODE");
    auto now = clock_.now();
    auto tx = db_.write();
    auto find =
        tx.prepare("SELECT c.account_id, c.expires_at, a.contested, a.email FROM email_codes c "
                   "JOIN accounts a ON a.id = c.account_id WHERE c.code_hash = ? AND c.kind = 'verify'");
    find.bind(1, sha256Hex(text));
    if (!find.step() || find.integer(1) <= now)
        return error(400, "INVALID_VERIFICATION_CODE");
    auto accountId = find.integer(0);
    bool contested = find.integer(2) != 0;
    // A contested registration becomes active without a usable password (an empty hash never
    // matches); the answer is the same, and the mailbox is told to set a password.
    tx.prepare(contested ? "UPDATE accounts SET verified = 1, contested = 0, password_hash = '' WHERE id = ?"
                         : "UPDATE accounts SET verified = 1 WHERE id = ?")
        .bind(1, accountId)
        .run();
    // Single use: this code and every other verification code of the account are gone.
    tx.prepare("DELETE FROM email_codes WHERE account_id = ? AND kind = 'verify'").bind(1, accountId).run();
    MailMessage notice{find.text(3), "Akun Korvila Anda sudah aktif", activatedMessage(), "notice", ""};
    tx.commit();
    if (contested && mailer_)
        mailQueue_.push([this, notice] { deliver(notice); });
    return Reply{};
}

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
    if (!email || !password || password->size() > 1024)
        return badRequest();
    auto key = lowerAscii(trim(*email));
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
    bool ok = hasher_.verify(usable ? stored : dummyHash_, *password) && usable;
    if (!ok)
        return error(401, "AUTHENTICATION_REQUIRED"); // the reservation stays as the failure
    throttle_.succeeded(ticket);
    // Stronger parameters than the stored hash's: store a fresh hash now that the password is known.
    std::optional<std::string> rehash;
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
    tx.prepare("INSERT INTO sessions (account_id, created_at) VALUES (?, ?)")
        .bind(1, accountId)
        .bind(2, now)
        .run();
    auto sessionId = tx.conn().lastInsertId();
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
    auto tx = db_.write();
    auto find = tx.prepare("SELECT r.expires_at, r.used_at, s.revoked_at, s.id FROM refresh_tokens r "
                           "JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?");
    find.bind(1, sha256Hex(*token));
    if (!find.step())
        return error(401, "AUTHENTICATION_REQUIRED");
    auto sessionId = find.integer(3);
    if (!find.isNull(2))
        return error(403, "SESSION_REVOKED");
    if (!find.isNull(1)) {
        // A refresh token used twice means a copy exists somewhere: end the whole session.
        tx.prepare("UPDATE sessions SET revoked_at = ? WHERE id = ?").bind(1, now).bind(2, sessionId).run();
        tx.commit();
        std::cerr << "auth: refresh token reuse, session " << sessionId << " revoked" << std::endl;
        return error(403, "SESSION_REVOKED");
    }
    if (find.integer(0) <= now)
        return error(401, "AUTHENTICATION_REQUIRED");
    tx.prepare("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?")
        .bind(1, now)
        .bind(2, sha256Hex(*token))
        .run();
    auto tokens = issueTokens(tx, sessionId);
    tx.commit();
    return Reply{200, tokens};
}

Reply Service::forgotPassword(std::string_view body, std::string_view client)
{
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"email"}))
        return badRequest();
    auto email = stringMember(doc->root(), "email");
    if (!email)
        return badRequest();
    auto address = trim(*email);
    if (!isEmail(address))
        return badRequest();
    if (!mailer_)
        return error(503, "EMAIL_NOT_CONFIGURED");
    auto key = lowerAscii(address);
    if (!limiter_.allow("mail:client:" + std::string(client), mailPerClient) ||
        !limiter_.allow("mail:address:" + key, mailPerAddress))
        return error(429, "TOO_MANY_ATTEMPTS");
    return later([this, address = std::string(address), key] { forgotLater(address, key); });
}

void Service::forgotLater(const std::string& address, const std::string& key)
{
    MailMessage message{address, "Atur ulang kata sandi Korvila", "", "reset", ""};
    {
        auto tx = db_.write();
        auto find = tx.prepare("SELECT id FROM accounts WHERE email_key = ?");
        find.bind(1, key);
        if (!find.step())
            return; // unknown address: no mail
        message.code = resetPrefix + newSecret();
        tx.prepare(
              "INSERT INTO email_codes (code_hash, account_id, kind, expires_at) VALUES (?, ?, 'reset', ?)")
            .bind(1, sha256Hex(message.code))
            .bind(2, find.integer(0))
            .bind(3, clock_.now() + emailCodeSeconds)
            .run();
        message.body = resetMessage(message.code);
        tx.commit();
    }
    deliver(message);
}

Reply Service::resetPassword(std::string_view body, std::string_view client)
{
    auto doc = parseObject(body);
    if (!doc || !doc->root().hasExactKeys({"email", "resetCode", "newPassword"}))
        return badRequest();
    auto email = stringMember(doc->root(), "email");
    auto code = stringMember(doc->root(), "resetCode");
    auto password = stringMember(doc->root(), "newPassword");
    if (!email || !code || !password || !isPassword(*password))
        return badRequest();
    if (!limiter_.allow("code:client:" + std::string(client), codeAttemptsPerClient))
        return error(429, "TOO_MANY_ATTEMPTS");
    auto key = lowerAscii(trim(*email));
    auto text = trim(*code);
    auto hash = hasher_.hash(*password);
    auto now = clock_.now();
    auto tx = db_.write();
    auto find = tx.prepare("SELECT id FROM accounts WHERE email_key = ?");
    find.bind(1, key);
    if (!find.step())
        return badRequest();
    auto accountId = find.integer(0);
    auto match = tx.prepare("SELECT expires_at FROM email_codes WHERE code_hash = ? AND account_id = ? AND "
                            "kind = 'reset' AND failures < ?");
    match.bind(1, sha256Hex(text)).bind(2, accountId).bind(3, resetAttemptsPerCode);
    if (!text.starts_with(resetPrefix) || !match.step() || match.integer(0) <= now) {
        // Every wrong guess counts against each open reset code of the account.
        tx.prepare("UPDATE email_codes SET failures = failures + 1 WHERE account_id = ? AND kind = 'reset'")
            .bind(1, accountId)
            .run();
        tx.commit();
        return badRequest();
    }
    // The code came by mail, so the address is proven as well.
    tx.prepare("UPDATE accounts SET password_hash = ?, verified = 1, contested = 0 WHERE id = ?")
        .bind(1, hash)
        .bind(2, accountId)
        .run();
    tx.prepare("DELETE FROM email_codes WHERE account_id = ?").bind(1, accountId).run();
    tx.prepare("UPDATE sessions SET revoked_at = ? WHERE account_id = ? AND revoked_at IS NULL")
        .bind(1, now)
        .bind(2, accountId)
        .run();
    tx.commit();
    return Reply{};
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
    if (length < 1 || length > 120 || hasControl(name))
        return badRequest();
    auto tx = db_.write();
    if (businessOf(tx.conn(), p.accountId))
        return error(409, "BUSINESS_ALREADY_EXISTS");
    tx.prepare("INSERT INTO businesses (id, account_id, name, created_at) VALUES (?, ?, ?, ?)")
        .bind(1, newUuid())
        .bind(2, p.accountId)
        .bind(3, name)
        .bind(4, clock_.now())
        .run();
    auto profile = profileJson(tx.conn(), p.accountId);
    tx.commit();
    return Reply{200, profile};
}

Reply Service::logoutAll(const Principal& p)
{
    auto tx = db_.write();
    tx.prepare("UPDATE sessions SET revoked_at = ? WHERE account_id = ? AND revoked_at IS NULL")
        .bind(1, clock_.now())
        .bind(2, p.accountId)
        .run();
    tx.commit();
    return Reply{};
}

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
