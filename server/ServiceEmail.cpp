// The endpoints that work through mail: registration, "resend confirmation" and "forgot
// password" answer at once and queue the lookup, the code and the mail (so the answer tells
// nothing about the address); the codes they send come back through verifyCode and
// resetPassword.

#include "Crypto.h"
#include "Log.h"
#include "Service.h"
#include "ServiceSupport.h"

namespace korvila::server {

using namespace detail;

namespace {

// Limits on mail per mailbox and per client address, and on code attempts per client address.
constexpr RateRule mailPerAddress{5, 60 * 60};
constexpr RateRule mailPerClient{50, 60 * 60};
constexpr RateRule codeAttemptsPerClient{30, 15 * 60};
// A reset code stops working after this many wrong codes for its account.
constexpr std::int64_t resetAttemptsPerCode = 5;

const char* const verifyPrefix = "KVE1.";
const char* const resetPrefix = "KVR1.";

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

// What a mail with a code is made of: the kind of code, its prefix, the subject and the text.
struct CodeMail
{
    const char* kind;
    const char* prefix;
    const char* subject;
    std::string (*message)(const std::string& code);
};
const CodeMail verifyMail{"verify", verifyPrefix, "Kode verifikasi Korvila", verifyMessage};
const CodeMail resetMail{"reset", resetPrefix, "Atur ulang kata sandi Korvila", resetMessage};

// Stores a new code for the account, only as its hash, and returns the mail that carries it.
MailMessage storeCode(Database::Transaction& tx, std::int64_t accountId, const std::string& address,
                      const CodeMail& mail, std::int64_t now)
{
    MailMessage message{address, mail.subject, "", mail.kind, mail.prefix + newSecret()};
    tx.prepare("INSERT INTO email_codes (code_hash, account_id, kind, expires_at) VALUES (?, ?, ?, ?)")
        .bind(1, sha256Hex(message.code))
        .bind(2, accountId)
        .bind(3, mail.kind)
        .bind(4, now + emailCodeSeconds)
        .run();
    message.body = mail.message(message.code);
    return message;
}

// The queued work of "resend confirmation" and "forgot password": finds the account with
// `findAccount` (bound to the address key) and stores a code for it; nothing when there is none.
std::optional<MailMessage> codeFor(Database& db, const Clock& clock, const std::string& address,
                                   const std::string& key, std::string_view findAccount, const CodeMail& mail)
{
    auto tx = db.write();
    auto find = tx.prepare(findAccount);
    find.bind(1, key);
    if (!find.step())
        return std::nullopt;
    auto message = storeCode(tx, find.integer(0), address, mail, clock.now());
    tx.commit();
    return message;
}

} // namespace

std::optional<Reply> Service::admitMailRequest(std::string_view body, std::string_view client,
                                               bool withPassword, MailRequest& out)
{
    auto doc = parseObject(body);
    bool keys = doc && (withPassword ? doc->root().hasExactKeys({"email", "password"})
                                     : doc->root().hasExactKeys({"email"}));
    if (!keys)
        return badRequest();
    auto email = stringMember(doc->root(), "email");
    std::optional<std::string_view> password = std::string_view();
    if (withPassword)
        password = stringMember(doc->root(), "password");
    if (!email || !password)
        return badRequest();
    auto address = trim(*email);
    if (!isEmail(address) || (withPassword && !isPassword(*password)))
        return badRequest();
    if (!mailer_)
        return error(503, "EMAIL_NOT_CONFIGURED");
    auto key = lowerAscii(address);
    if (!limiter_.allow("mail:client:" + std::string(client), mailPerClient) ||
        !limiter_.allow("mail:address:" + key, mailPerAddress))
        return error(429, "TOO_MANY_ATTEMPTS");
    out.address = std::string(address);
    out.key = std::move(key);
    out.password = std::string(*password);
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
        log::error("mail", std::string("delivery failed: ") + e.what());
    }
}

Reply Service::registerAccount(std::string_view body, std::string_view client)
{
    MailRequest request;
    if (auto refused = admitMailRequest(body, client, true, request))
        return *refused;
    // The slow part runs here, the same for every address: hash the password, and compare it
    // with the pending registration's (with a throw-away hash when there is none).
    auto hash = hasher_.hash(request.password);
    std::string pending;
    {
        auto tx = db_.read();
        auto find = tx.prepare("SELECT password_hash FROM accounts WHERE email_key = ? AND verified = 0");
        find.bind(1, request.key);
        if (find.step())
            pending = find.text(0);
    }
    bool same = hasher_.verify(pending.empty() ? dummyHash_ : pending, request.password) && !pending.empty();
    return later([this, address = request.address, key = request.key, hash, pending, same] {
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
                                     "created_at) VALUES (?, ?, ?, 0, ?) RETURNING id");
            insert.bind(1, key).bind(2, address).bind(3, hash).bind(4, now);
            insert.step();
            accountId = insert.integer(0);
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
        if (message.kind.empty())
            message = storeCode(tx, accountId, address, verifyMail, now);
        tx.commit();
    }
    deliver(message);
}

Reply Service::resendConfirmation(std::string_view body, std::string_view client)
{
    MailRequest request;
    if (auto refused = admitMailRequest(body, client, false, request))
        return *refused;
    return later([this, request] {
        // Unknown or already verified: no mail.
        if (auto message =
                codeFor(db_, clock_, request.address, request.key,
                        "SELECT id FROM accounts WHERE email_key = ? AND verified = 0", verifyMail))
            deliver(*message);
    });
}

Reply Service::forgotPassword(std::string_view body, std::string_view client)
{
    MailRequest request;
    if (auto refused = admitMailRequest(body, client, false, request))
        return *refused;
    return later([this, request] {
        // Unknown address: no mail.
        if (auto message = codeFor(db_, clock_, request.address, request.key,
                                   "SELECT id FROM accounts WHERE email_key = ?", resetMail))
            deliver(*message);
    });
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
    revokeSessions(tx, accountId, now);
    tx.commit();
    return Reply{};
}

} // namespace korvila::server
