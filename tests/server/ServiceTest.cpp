// The service over HTTP, in process: a manual clock for expiry and a recording mailer.

#include "TestSupport.h"
#include "VaultShape.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace korvila::server::test {
namespace {

// Sends raw bytes and reads until the server closes the connection (or 10 s pass).
std::string exchange(int port, const std::string& bytes)
{
    // Opens a blocking TCP socket; the receive timeout bounds each recv, so a server that never
    // answers or never closes still ends the read loop after 10 s with whatever bytes had arrived.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port is narrowed to 16 bits and put in network byte order, as sockaddr_in requires.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Only the loopback address is tried; the tests pass the harness's own port from h.port().
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When connecting fails, the returned text starts with no HTTP status line, so every
    // starts_with("HTTP/1.1 ...") expectation fails and shows it in its message.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "connect failed";
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string received;
    char buf[4096];
    // recv returns 0 once the server closes the connection and -1 on the timeout, and either ends
    // the loop, so the result is everything the server wrote before closing.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        received.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return received;
}

// Runs one query in a read transaction and returns column 0 of its first row as an integer; the
// tests use it only for queries that always yield one row: COUNT, SUM, MIN, MAX.
std::int64_t count(Database& db, const std::string& sql)
{
    auto tx = db.read();
    auto st = tx.prepare(sql);
    st.step();
    return st.integer(0);
}

TEST(AccountFlow, RegisterVerifySignInAndSetUpTheBusiness)
{
    Harness h;
    // The address is sent padded and in mixed case; the mail goes to the trimmed address with its
    // case kept, and the login further down matches it with different spacing and case.
    ASSERT_EQ(h.post("/auth/register", Harness::credentials("  Ana@Example.COM ", strongPassword)).status,
              200);
    auto mails = h.mailer().sent();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "Ana@Example.COM");
    // The verification code is taken from the recording mailer, because the service stores only
    // its hash and never returns it.
    const auto& code = mails[0].code;
    // "KVE1." and 256 random bits; only its hash is stored.
    ASSERT_TRUE(code.starts_with("KVE1."));
    // 5 characters for the "KVE1." prefix plus 43: 256 bits are 32 bytes, and unpadded base64url
    // writes 32 bytes as ceil(32 * 4 / 3) = 43 characters.
    EXPECT_EQ(code.size(), 5u + 43u);
    EXPECT_NE(mails[0].body.find(code), std::string::npos);
    // The raw code matches no row while its SHA-256 hex matches exactly one.
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM email_codes WHERE code_hash = '" + code + "'"), 0);
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM email_codes WHERE code_hash = '" + sha256Hex(code) + "'"),
              1);

    // Not verified yet: the same 401 as a wrong password.
    EXPECT_EQ(h.post("/auth/login", Harness::credentials("ana@example.com", strongPassword)).status, 401);
    // The code is accepted with whitespace around it; used a second time it answers 400
    // INVALID_VERIFICATION_CODE, so codes are single use.
    EXPECT_EQ(h.post("/auth/verifyCode", "{\"code\":\"  " + code + " \"}").status, 200);
    auto reused = h.post("/auth/verifyCode", "{\"code\":\"" + code + "\"}");
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.code(), "INVALID_VERIFICATION_CODE");

    auto login = h.post("/auth/login", Harness::credentials(" ANA@example.com", strongPassword));
    ASSERT_EQ(login.status, 200) << login;
    auto doc = json::Document::parse(login.body);
    // The login answer has exactly these four keys and no others.
    ASSERT_TRUE(doc.root().hasExactKeys({"tokenType", "accessToken", "refreshToken", "expiresIn"}));
    EXPECT_EQ(login.str("tokenType"), "Bearer");
    // 3600 is the same lifetime the Tokens test checks: a token works at 3599 s and is refused at
    // 3600 s.
    EXPECT_EQ(doc.root().get("expiresIn").asInt64(), 3600);
    auto access = login.str("accessToken");
    // 43 characters, the unpadded base64url length of 32 random bytes.
    EXPECT_EQ(access.size(), 43u);
    // Tokens are stored only as hashes, and the password only as an Argon2id PHC string.
    EXPECT_EQ(
        count(h.db(), "SELECT COUNT(*) FROM access_tokens WHERE token_hash = '" + sha256Hex(access) + "'"),
        1);
    {
        auto tx = h.db().read();
        auto st = tx.prepare("SELECT password_hash FROM accounts");
        ASSERT_TRUE(st.step());
        // The prefix pins the harness's default Argon2id parameters (m=64, t=1, p=1);
        // SignInRehashesWhenTheCostRose starts from the same prefix.
        EXPECT_TRUE(st.text(0).starts_with("$argon2id$v=19$m=64,t=1,p=1$")) << st.text(0);
    }

    auto profile = h.get("/api/account", access);
    EXPECT_EQ(profile.status, 200);
    // The profile shows the address as registered, not lowercased, and a null business before one
    // is created.
    EXPECT_EQ(profile.body, "{\"email\":\"Ana@Example.COM\",\"business\":null}");

    // The name is sent with spaces around it and read back trimmed.
    auto created = h.post("/api/account/business", "{\"name\":\"  Pangkalan Maju Jaya \"}", access);
    ASSERT_EQ(created.status, 200) << created;
    profile = h.get("/api/account", access);
    auto p = json::Document::parse(profile.body);
    auto business = p.root().get("business");
    ASSERT_TRUE(business.hasExactKeys({"id", "name", "vaultProvisioned"}));
    EXPECT_EQ(business.get("name").asString(), "Pangkalan Maju Jaya");
    EXPECT_TRUE(business.get("vaultProvisioned").asBool());
    auto id = std::string(business.get("id").asString());
    // A lowercase version 4 UUID: the first digit of the third group is 4 and the first digit of
    // the fourth group is 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;

    // A second business for the same account is refused with 409 and adds no row.
    auto second = h.post("/api/account/business", "{\"name\":\"Lain\"}", access);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM businesses"), 1);
}

TEST(AccountFlow, InputRules)
{
    Harness h;
    auto token = h.signUp("budi@example.com").access;
    struct Case
    {
        std::string path, body;
        int status;
    };
    // Passwords of 15 and 128 characters pass; 14 and 129 are refused.
    std::string p14(14, 'x'), p15(15, 'x'), p128(128, 'x'), p129(129, 'x');
    // e15 holds 15 copies of a two-byte UTF-8 character; name120 holds 120 of them (240 bytes) and
    // passes, while name121, one character more, is refused.
    std::string e15;
    for (int i = 0; i < 15; ++i)
        e15 += "\xC3\xA9"; // 15 characters, 30 bytes
    std::string name120, name121;
    for (int i = 0; i < 120; ++i)
        name120 += "\xC3\xA9";
    name121 = name120 + "x";
    // Besides lengths, the cases refuse an address without "@", one with two, one carrying CR LF
    // and a further header, a name of only spaces and a name with a control character.
    const Case cases[] = {
        {"/auth/register", Harness::credentials("a1@example.com", p14), 400},
        {"/auth/register", Harness::credentials("a2@example.com", p15), 200},
        {"/auth/register", Harness::credentials("a3@example.com", p128), 200},
        {"/auth/register", Harness::credentials("a4@example.com", p129), 400},
        {"/auth/register", Harness::credentials("a5@example.com", e15), 200},
        {"/auth/register", Harness::credentials("no-at-sign", p15), 400},
        {"/auth/register", Harness::credentials("two@@example.com", p15), 400},
        {"/auth/register", Harness::credentials("a\r\nBcc: x@example.com", p15), 400},
        {"/api/account/business", "{\"name\":\"   \"}", 400},
        {"/api/account/business", "{\"name\":\"" + name121 + "\"}", 400},
        {"/api/account/business", "{\"name\":\"Toko\\u0007\"}", 400},
        {"/api/account/business", "{\"name\":\"" + name120 + "\"}", 200},
    };
    for (const auto& c : cases) {
        // Only the /api paths need the bearer token; the /auth cases are sent without one, each
        // with its own address.
        auto a = h.post(c.path, c.body, c.path.starts_with("/api") ? token : "");
        EXPECT_EQ(a.status, c.status) << c.path << " " << c.body.substr(0, 80) << " -> " << a;
    }
}

TEST(AccountFlow, AnswersDoNotRevealWhetherAnAddressHasAnAccount)
{
    Harness h;
    h.signUp("citra@example.com");
    // signUp already sent mail, so later mails are indexed from this count.
    auto mailsBefore = h.mailer().sent().size();

    // Registering a taken address answers as for a new one; the owner gets a notice, no code.
    auto again = h.post("/auth/register", Harness::credentials("CITRA@example.com", "another long password"));
    // A new address is registered only to compare its answer byte for byte with the one for the
    // taken address.
    auto fresh = h.post("/auth/register", Harness::credentials("dedi@example.com", strongPassword));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, fresh.body);
    auto mails = h.mailer().sent();
    // Two new mails: the notice to the existing owner, carrying no code, and the verification mail
    // for the new address.
    ASSERT_EQ(mails.size(), mailsBefore + 2);
    EXPECT_EQ(mails[mailsBefore].kind, "notice");
    EXPECT_TRUE(mails[mailsBefore].code.empty());
    // ... and the old password still holds.
    h.login("citra@example.com");

    // For both endpoints an unknown and a known address get the same status and the same body.
    for (const char* path : {"/auth/resendConfirmationEmail", "/auth/forgotPassword"}) {
        auto unknown = h.post(path, "{\"email\":\"nobody@example.com\"}");
        auto known = h.post(path, "{\"email\":\"citra@example.com\"}");
        EXPECT_EQ(unknown.status, 200) << path;
        EXPECT_EQ(unknown.body, known.body) << path;
    }
    // An unknown address and a wrong password get the same 401 body.
    auto unknown = h.post("/auth/login", Harness::credentials("nobody@example.com", strongPassword));
    auto wrong = h.post("/auth/login", Harness::credentials("citra@example.com", "wrong password here"));
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(unknown.body, wrong.body);
    // A made-up reset code answers the same 400 body whether or not the address has an account.
    auto badReset =
        h.post("/auth/resetPassword", "{\"email\":\"nobody@example.com\",\"resetCode\":\"KVR1.x\","
                                      "\"newPassword\":\"" +
                                          strongPassword + "\"}");
    auto wrongReset =
        h.post("/auth/resetPassword", "{\"email\":\"citra@example.com\",\"resetCode\":\"KVR1.x\","
                                      "\"newPassword\":\"" +
                                          strongPassword + "\"}");
    EXPECT_EQ(badReset.status, 400);
    EXPECT_EQ(badReset.body, wrongReset.body);
}

// Two registrations of a pending address with different passwords: whichever code the mailbox
// owner types, in either order, no password someone chose before verification signs in; the
// owner is told by mail and sets a password by reset. The same password twice stays usable.
TEST(AccountFlow, AContestedRegistrationActivatesWithoutAPassword)
{
    // Two passwords for one pending address; the four cases cross which one registers first with
    // which of the two codes is typed.
    const std::string owner = "owner's own long password", attacker = "attacker's long password";
    struct Case
    {
        const char* name;
        bool ownerFirst;
        bool newestCode;
    };
    for (const Case& c :
         {Case{"owner first, newest code", true, true}, Case{"owner first, oldest code", true, false},
          Case{"attacker first, newest code", false, true},
          Case{"attacker first, oldest code", false, false}}) {
        // Each case starts its own Harness, so nothing carries over between cases, and
        // SCOPED_TRACE puts the case's name in any failure.
        SCOPED_TRACE(c.name);
        Harness h;
        const std::string email = "eko@example.com";
        std::vector<std::string> answers, codes;
        // lastCode is read right after each registration, so codes[0] is the verification code
        // mailed for the first password and codes[1] the one for the second.
        for (const auto& password :
             c.ownerFirst ? std::vector{owner, attacker} : std::vector{attacker, owner}) {
            answers.push_back(h.post("/auth/register", Harness::credentials(email, password)).body);
            codes.push_back(h.mailer().lastCode(email, "verify"));
        }
        // Both registrations of the address and one for a fresh address answer the same body.
        EXPECT_EQ(answers[0], answers[1]);
        EXPECT_EQ(answers[0], h.post("/auth/register", Harness::credentials("new@example.com", owner)).body);
        auto mailsBefore = h.mailer().sent().size();
        // Either code activates the address (200 with "{}"), yet neither password signs in
        // afterwards.
        auto verified = h.post("/auth/verifyCode", "{\"code\":\"" + codes[c.newestCode ? 1 : 0] + "\"}");
        EXPECT_EQ(verified.status, 200);
        EXPECT_EQ(verified.body, "{}");
        for (const auto& password : {owner, attacker})
            EXPECT_EQ(h.post("/auth/login", Harness::credentials(email, password)).status, 401);
        auto mails = h.mailer().sent();
        // Verification sends exactly one more mail, a notice whose body points to the password
        // reset.
        ASSERT_EQ(mails.size(), mailsBefore + 1);
        EXPECT_EQ(mails.back().kind, "notice");
        EXPECT_NE(mails.back().body.find("Lupa password?"), std::string::npos);
        // Only the mailbox gets the reset code; the attacker cannot create the business first.
        h.post("/auth/forgotPassword", "{\"email\":\"" + email + "\"}");
        // The reset code is read from the mailbox of the address; the password set with it signs
        // in and the other one does not.
        auto reset = h.post("/auth/resetPassword", "{\"email\":\"" + email + "\",\"resetCode\":\"" +
                                                       h.mailer().lastCode(email, "reset") +
                                                       "\",\"newPassword\":\"" + owner + "\"}");
        EXPECT_EQ(reset.status, 200);
        h.login(email, owner);
        EXPECT_EQ(h.post("/auth/login", Harness::credentials(email, attacker)).status, 401);
    }

    // The owner registering twice with the same password (a lost mail) keeps it.
    Harness h;
    // The second registration differs only in letter case and uses the same password, so the
    // account is not contested and that password signs in after verification.
    h.post("/auth/register", Harness::credentials("fina@example.com", owner));
    h.post("/auth/register", Harness::credentials("FINA@example.com", owner));
    ASSERT_EQ(
        h.post("/auth/verifyCode", "{\"code\":\"" + h.mailer().lastCode("FINA@example.com", "verify") + "\"}")
            .status,
        200);
    h.login("fina@example.com", owner);
}

TEST(AccountFlow, EmailCodesExpireAfterThirtyMinutes)
{
    Harness h;
    h.post("/auth/register", Harness::credentials("fajar@example.com", strongPassword));
    auto code = h.mailer().lastCode("fajar@example.com", "verify");
    // Exactly 1800 s already invalidates the code, so a code works only while less than 30 minutes
    // have passed.
    h.clock().advance(30 * 60);
    EXPECT_EQ(h.post("/auth/verifyCode", "{\"code\":\"" + code + "\"}").code(), "INVALID_VERIFICATION_CODE");
    // Resending mails a new code; fetched after 29 minutes it is still accepted.
    h.post("/auth/resendConfirmationEmail", "{\"email\":\"fajar@example.com\"}");
    h.clock().advance(29 * 60);
    EXPECT_EQ(h.post("/auth/verifyCode",
                     "{\"code\":\"" + h.mailer().lastCode("fajar@example.com", "verify") + "\"}")
                  .status,
              200);

    h.post("/auth/forgotPassword", "{\"email\":\"fajar@example.com\"}");
    auto reset = h.mailer().lastCode("fajar@example.com", "reset");
    EXPECT_TRUE(reset.starts_with("KVR1."));
    // 1801 s after the request the reset is refused with 400, and the old password, strongPassword
    // by default, still signs in.
    h.clock().advance(30 * 60 + 1);
    auto late = h.post("/auth/resetPassword", "{\"email\":\"fajar@example.com\",\"resetCode\":\"" + reset +
                                                  "\",\"newPassword\":\"a new long password\"}");
    EXPECT_EQ(late.status, 400);
    h.login("fajar@example.com");
}

TEST(AccountFlow, PasswordResetIsSingleUseLimitedAndEndsEverySession)
{
    Harness h;
    auto tokens = h.signUp("gita@example.com");
    auto other = h.login("gita@example.com");
    // The address is sent padded and uppercased, so reset matches it the way login does.
    auto resetBody = [](const std::string& code, const std::string& password) {
        return "{\"email\":\" GITA@example.com \",\"resetCode\":\"" + code + "\",\"newPassword\":\"" +
               password + "\"}";
    };

    h.post("/auth/forgotPassword", "{\"email\":\"gita@example.com\"}");
    auto code = h.mailer().lastCode("gita@example.com", "reset");
    // A new password that is too short is refused without using up the code: the same code
    // succeeds on the next line.
    EXPECT_EQ(h.post("/auth/resetPassword", resetBody(code, "too short")).status, 400);
    ASSERT_EQ(h.post("/auth/resetPassword", resetBody(code, "the brand new password")).status, 200);
    // The used code cannot set a password again.
    EXPECT_EQ(h.post("/auth/resetPassword", resetBody(code, "yet another password!")).status, 400);
    // After the reset both earlier sessions answer 403, their refresh token too, and the old
    // password answers 401.
    EXPECT_EQ(h.get("/api/account", tokens.access).status, 403);
    EXPECT_EQ(h.get("/api/account", other.access).status, 403);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + tokens.refresh + "\"}").status, 403);
    EXPECT_EQ(h.post("/auth/login", Harness::credentials("gita@example.com", strongPassword)).status, 401);
    h.login("gita@example.com", "the brand new password");

    // Five wrong codes and the right one no longer works.
    h.post("/auth/forgotPassword", "{\"email\":\"gita@example.com\"}");
    code = h.mailer().lastCode("gita@example.com", "reset");
    // Five wrong codes for the address; after them the correct code just mailed is refused as
    // well.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            h.post("/auth/resetPassword", resetBody("KVR1.guess" + std::to_string(i), strongPassword)).status,
            400);
    EXPECT_EQ(h.post("/auth/resetPassword", resetBody(code, "the third new password")).status, 400);
}

TEST(AccountFlow, EmailEndpointsWithoutOrWithFailingMail)
{
    // With mail off, the three endpoints that send mail answer 503 EMAIL_NOT_CONFIGURED.
    Harness::Options noMail;
    noMail.mail = false;
    Harness h(noMail);
    for (const char* path : {"/auth/register", "/auth/resendConfirmationEmail", "/auth/forgotPassword"}) {
        auto body = std::string(path) == "/auth/register"
                        ? Harness::credentials("hadi@example.com", strongPassword)
                        : std::string("{\"email\":\"hadi@example.com\"}");
        auto a = h.post(path, body);
        EXPECT_EQ(a.status, 503) << path;
        EXPECT_EQ(a.body, "{\"code\":\"EMAIL_NOT_CONFIGURED\"}") << path;
    }
    // Mail goes out after the answer: a failing mail server cannot change the answer (which
    // would tell whether the address has an account); the user asks for the mail again.
    Harness failing;
    // With the mailer failing, registration still answers 200; once mail works again, a resend
    // delivers a verification code.
    failing.mailer().failing = true;
    auto a = failing.post("/auth/register", Harness::credentials("hadi@example.com", strongPassword));
    EXPECT_EQ(a.status, 200);
    failing.mailer().failing = false;
    EXPECT_EQ(failing.post("/auth/resendConfirmationEmail", "{\"email\":\"hadi@example.com\"}").status, 200);
    EXPECT_TRUE(failing.mailer().lastCode("hadi@example.com", "verify").starts_with("KVE1."));
}

TEST(Tokens, ExpiryRotationReuseAndRevocation)
{
    Harness h;
    auto first = h.signUp("indah@example.com");
    EXPECT_EQ(h.get("/api/account", first.access).status, 200);
    // No header, another scheme, a scheme without token, a well-formed but unknown token and a
    // valid token with one character more: each answers 401.
    const std::string badHeaders[] = {"", "Basic abc", "Bearer", "Bearer " + std::string(43, 'A'),
                                      "Bearer " + first.access + "x"};
    for (const auto& header : badHeaders) {
        // A plain HTTP client sends each Authorization header exactly as written, empty ones
        // included.
        httplib::Client cli("127.0.0.1", h.port());
        auto res = cli.Get("/api/account", {{"Authorization", header}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401) << header;
    }

    // Access tokens live 3600 s.
    h.clock().advance(3599);
    // At 3599 s the access token still works; one second more and it answers 401.
    EXPECT_EQ(h.get("/api/account", first.access).status, 200);
    h.clock().advance(1);
    EXPECT_EQ(h.get("/api/account", first.access).status, 401);

    // Refresh rotates: the new pair works, the old refresh token used again ends the session.
    auto rotated = h.post("/auth/refresh", "{\"refreshToken\":\"" + first.refresh + "\"}");
    // Refresh returns a new pair, and the refresh token differs from the old one.
    ASSERT_EQ(rotated.status, 200) << rotated;
    auto access2 = rotated.str("accessToken");
    auto refresh2 = rotated.str("refreshToken");
    EXPECT_NE(refresh2, first.refresh);
    EXPECT_EQ(h.get("/api/account", access2).status, 200);
    // Presenting the rotated-out refresh token again answers 403 and ends the session: the new
    // access and refresh tokens then answer 403 as well, while an unknown refresh token answers
    // 401.
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + first.refresh + "\"}").status, 403);
    EXPECT_EQ(h.get("/api/account", access2).status, 403);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + refresh2 + "\"}").status, 403);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"unknown\"}").status, 401);

    // Logout-all ends every session of the account, not those of others.
    auto a = h.login("indah@example.com");
    auto b = h.login("indah@example.com");
    auto stranger = h.signUp("joko@example.com");
    // Logout-all with one session's token ends the account's other session too, and its refresh
    // token; another account's session keeps working, and a new login still succeeds.
    EXPECT_EQ(h.post("/api/account/logout-all", "", a.access).status, 200);
    EXPECT_EQ(h.get("/api/account", a.access).status, 403);
    EXPECT_EQ(h.get("/api/account", b.access).status, 403);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + b.refresh + "\"}").status, 403);
    EXPECT_EQ(h.get("/api/account", stranger.access).status, 200);
    h.login("indah@example.com");

    // Refresh tokens expire too.
    h.clock().advance(refreshTokenSeconds);
    // Once refreshTokenSeconds have passed, the refresh token answers 401 rather than the 403
    // given for a revoked one.
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + stranger.refresh + "\"}").status, 401);
}

TEST(Tokens, SignInRehashesWhenTheCostRose)
{
    Harness h;
    h.signUp("kiki@example.com");
    // Reads the stored hash; there is only one account in this harness.
    auto stored = [&] {
        auto tx = h.db().read();
        auto st = tx.prepare("SELECT password_hash FROM accounts");
        st.step();
        return st.text(0);
    };
    EXPECT_TRUE(stored().starts_with("$argon2id$v=19$m=64,t=1,p=1$"));
    // Reopening with a higher cost (m=128, t=2) changes the stored hash at the next sign-in, and
    // the second login shows the rehashed password still verifies.
    h.reopen(Harness::Options{true, true, Argon2Cost{128, 2, 1}});
    h.login("kiki@example.com");
    EXPECT_TRUE(stored().starts_with("$argon2id$v=19$m=128,t=2,p=1$")) << stored();
    h.login("kiki@example.com");
}

// Sign-in from a given client address, straight to the service (the HTTP front only adds the
// address of the loopback peer).
Reply signInFrom(Harness& h, const std::string& client, const std::string& password,
                 const std::string& email = "lina@example.com")
{
    // Calls the service directly, without HTTP, so the test chooses the client address for each
    // sign-in.
    return h.service().handle("POST", "/auth/login", Harness::credentials(email, password), "", client);
}

// A stranger guessing from one address is slowed down more and more; the owner on another
// address still signs in at once; mail per address stays capped.
TEST(RateLimits, StrangerBacksOffOwnerStillSignsIn)
{
    Harness h;
    h.signUp("lina@example.com");
    const std::string wrong = "wrong password here";
    std::vector<std::int64_t> waits;
    // Sixteen wrong attempts; when one is refused with 429, the wait is recorded, the clock moves
    // by exactly that wait, and the retry must then be checked (401).
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto r = signInFrom(h, "203.0.113.9", wrong);
        if (r.status == 429) {
            waits.push_back(r.retryAfter);
            h.clock().advance(r.retryAfter);
            r = signInFrom(h, "203.0.113.9", wrong);
        }
        EXPECT_EQ(r.status, 401) << attempt;
    }
    // Five free attempts, then 1 s doubling up to a quarter of an hour.
    EXPECT_EQ(waits, (std::vector<std::int64_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 900}));
    // The right password from the same address is still refused while the wait runs; from another
    // address it signs in at once. Trace: 16 attempts, 5 free, so 11 waits: 1, 2, 4 up to 512 (ten
    // values), then 1024 capped to 900.
    EXPECT_EQ(signInFrom(h, "203.0.113.9", strongPassword).status, 429);
    EXPECT_EQ(signInFrom(h, "198.51.100.4", strongPassword).status, 200);

    // Over HTTP the refusal carries Retry-After (and an unknown address is refused alike).
    for (const char* email : {"lina@example.com", "nobody@example.com"}) {
        // Over HTTP every request comes from loopback; for each address the sixth wrong attempt is
        // refused with Retry-After "1", an unknown address exactly like the known one.
        for (int i = 0; i < 5; ++i)
            h.post("/auth/login", Harness::credentials(email, wrong));
        auto refused = h.post("/auth/login", Harness::credentials(email, wrong));
        EXPECT_EQ(refused.status, 429) << email;
        EXPECT_EQ(refused.retryAfter, "1") << email;
    }

    // Six reset requests, two refused: with the sign-up mail as the first of five, four more pass.
    int limited = 0;
    for (int i = 0; i < 6; ++i)
        limited += h.post("/auth/forgotPassword", "{\"email\":\"lina@example.com\"}").status == 429;
    EXPECT_EQ(limited, 2); // the sign-up mail counted as the first of five
}

// Guessing from many addresses: the account as a whole backs off too, but never for longer
// than a minute, so the owner waits at most that long.
TEST(RateLimits, DistributedGuessingIsCappedNotALockout)
{
    Harness h;
    h.signUp("lina@example.com");
    int evaluated = 0;
    std::int64_t longest = 0;
    // 200 attempts from 200 addresses, one second apart, counting those actually checked and the
    // longest wait asked for.
    for (int i = 0; i < 200; ++i) {
        auto r = signInFrom(h, "203.0.113." + std::to_string(i), "wrong password here");
        evaluated += r.status == 401;
        longest = std::max(longest, r.retryAfter);
        h.clock().advance(1);
    }
    // 200 s of guessing from 200 addresses: twenty free, then at most one per delay.
    EXPECT_LE(evaluated, 20 + 10);
    // At least the twenty free attempts are checked, and at most ten more get through the
    // account's delays.
    EXPECT_GE(evaluated, 20);
    EXPECT_LE(longest, 60);
    // The owner may be asked to wait, but for no more than 60 s, and signs in right after.
    auto owner = signInFrom(h, "198.51.100.4", strongPassword);
    if (owner.status == 429) {
        EXPECT_LE(owner.retryAfter, 60);
        h.clock().advance(owner.retryAfter);
        owner = signInFrom(h, "198.51.100.4", strongPassword);
    }
    EXPECT_EQ(owner.status, 200);
}

// The attempt is reserved before the password is checked: a burst of parallel guesses gets
// exactly the free allowance checked (the manual clock stands still).
TEST(RateLimits, ParallelGuessesAreReservedBeforeTheCheck)
{
    Harness h;
    h.signUp("lina@example.com");
    std::atomic<int> checked{0}, refused{0};
    std::vector<std::thread> threads;
    // 64 parallel guesses with the clock standing still: exactly 5 are checked and the other 59
    // refused.
    for (int i = 0; i < 64; ++i)
        threads.emplace_back([&] {
            auto r = signInFrom(h, "203.0.113.9", "wrong password here");
            (r.status == 401 ? checked : refused)++;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(checked.load(), 5);
    EXPECT_EQ(refused.load(), 59);
}

// Each Vault test gets a verified account with its business; enroll() posts the standard bundle
// sealed for that business id.
class Vault : public ::testing::Test
{
protected:
    Harness h;
    Harness::Tokens t;
    std::string business;
    void SetUp() override
    {
        t = h.signUp("maya@example.com");
        business = h.withBusiness(t);
    }
    void enroll()
    {
        // An ASSERT in this void helper returns only from the helper, so the test body goes on
        // after a failed enrollment.
        ASSERT_EQ(h.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business) + "}", t.access).status,
                  200);
    }
};

TEST_F(Vault, WithoutBusinessOrEnrollment)
{
    // An account without a business gets 409 BUSINESS_NOT_CONFIGURED for reads and writes, even
    // with a bundle naming another account's business.
    auto other = h.signUp("nina@example.com");
    for (const char* path : {"/api/vault/enrollment", "/api/vault/ledger"}) {
        auto a = h.get(path, other.access);
        EXPECT_EQ(a.status, 409);
        EXPECT_EQ(a.body, "{\"code\":\"BUSINESS_NOT_CONFIGURED\"}");
    }
    EXPECT_EQ(h.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business) + "}", other.access).code(),
              "BUSINESS_NOT_CONFIGURED");
    EXPECT_EQ(h.post("/api/vault/ledger", commitBody("r1", 0, envelope({business})), other.access).code(),
              "BUSINESS_NOT_CONFIGURED");

    // With a business but no enrollment, the enrollment reads as empty and the ledger answers 409
    // ENROLLMENT_REQUIRED.
    EXPECT_EQ(h.get("/api/vault/enrollment", t.access).body, "{\"state\":\"empty\"}");
    auto read = h.get("/api/vault/ledger", t.access);
    EXPECT_EQ(read.status, 409);
    EXPECT_EQ(read.body, "{\"code\":\"ENROLLMENT_REQUIRED\"}");
    EXPECT_EQ(h.post("/api/vault/ledger", commitBody("r1", 0, envelope({business})), t.access).code(),
              "ENROLLMENT_REQUIRED");
    // Without a token every path answers 401.
    for (const char* path : {"/api/vault/enrollment", "/api/vault/ledger", "/api/account"})
        EXPECT_EQ(h.get(path).status, 401);
}

TEST_F(Vault, EnrollmentIsStoredOnceAndARetryOfTheSameBundleSucceeds)
{
    auto b = bundle(business);
    auto first = h.post("/api/vault/enrollment", "{\"bundle\":" + b + "}", t.access);
    ASSERT_EQ(first.status, 200) << first;
    // The answer embeds the stored bundle as the exact text that was sent.
    EXPECT_EQ(first.body, "{\"state\":\"ready\",\"bundle\":" + b + "}");
    EXPECT_EQ(h.get("/api/vault/enrollment", t.access).body, first.body);

    // The same bundle with its members in another order is the same bundle.
    auto doc = json::Document::parse(b);
    json::Writer w;
    w.beginObject().key("check").value(doc.root().get("check")).key("recovery");
    w.beginObject();
    auto rec = doc.root().get("recovery");
    for (auto key : {"tag", "ciphertext", "nonce", "purpose", "key_epoch", "revision", "object_id",
                     "tenant_id", "suite", "v"})
        w.key(key).value(rec.get(key));
    w.endObject().endObject();
    auto retry = h.post("/api/vault/enrollment", "{\"bundle\":" + w.text() + "}", t.access);
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(retry.body, first.body);

    // A freshly made bundle has new random bytes, so it conflicts with 409
    // VAULT_ENROLLMENT_CONFLICT and the stored bundle stays as it was.
    auto conflict = h.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business) + "}", t.access);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.body, "{\"code\":\"VAULT_ENROLLMENT_CONFLICT\"}");
    EXPECT_EQ(h.get("/api/vault/enrollment", t.access).body, first.body);
}

TEST_F(Vault, EnrollmentShapeAndBinding)
{
    auto rec = [&](EnvelopeSpec s) { return envelope(s); };
    auto goodCheck = envelope({business, "vault-key-check", 1, "document", 70});
    auto goodRecovery = envelope({business, "recovery-data-key", 1, "dataKey", 32});
    auto pair = [](const std::string& r, const std::string& c) {
        return "{\"bundle\":{\"recovery\":" + r + ",\"check\":" + c + "}}";
    };
    // Edits the first occurrence of from; the EXPECT reports a pattern the envelope does not
    // contain.
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    // Each body is refused: missing, null or incomplete bundle, extra keys inside or outside it,
    // another tenant, revision 2, 33 recovery bytes instead of 32, wrong purposes or object,
    // version 2, key epoch 2, revision as a string, another suite, a duplicated key. 3073 bytes
    // encode to 4096 + 2 = 4098 characters, one group past the limit.
    const std::string bodies[] = {
        "{}",
        "{\"bundle\":null}",
        "{\"bundle\":{\"recovery\":" + goodRecovery + "}}",
        "{\"bundle\":{\"recovery\":" + goodRecovery + ",\"check\":" + goodCheck + ",\"extra\":1}}",
        "{\"bundle\":{\"recovery\":" + goodRecovery + ",\"check\":" + goodCheck + "},\"x\":1}",
        pair(rec({"0f0e0d0c-1111-4222-8333-444455556666", "recovery-data-key", 1, "dataKey", 32}), goodCheck),
        pair(rec({business, "recovery-data-key", 2, "dataKey", 32}), goodCheck),
        pair(rec({business, "recovery-data-key", 1, "dataKey", 33}), goodCheck),
        pair(rec({business, "recovery-data-key", 1, "document", 32}), goodCheck),
        pair(goodRecovery, rec({business, "vault-key-check", 1, "dataKey", 70})),
        pair(goodRecovery, rec({business, "vault-key-check", 1, "document", 3073})), // 4098 characters
        pair(goodRecovery, rec({business, "other-object", 1, "document", 70})),
        pair(replace(goodRecovery, "\"v\":1", "\"v\":2"), goodCheck),
        pair(replace(goodRecovery, "\"key_epoch\":1", "\"key_epoch\":2"), goodCheck),
        pair(replace(goodRecovery, "\"revision\":1", "\"revision\":\"1\""), goodCheck),
        pair(replace(goodRecovery, "\"suite\":\"AES-256-GCM\"", "\"suite\":\"AES-128-GCM\""), goodCheck),
        pair(replace(goodRecovery, "{\"v\":1,", "{\"v\":1,\"v\":1,"), goodCheck),
    };
    // Every refusal is the same 400 INVALID_ENROLLMENT body.
    for (const auto& body : bodies) {
        auto a = h.post("/api/vault/enrollment", body, t.access);
        EXPECT_EQ(a.status, 400) << body.substr(0, 200);
        EXPECT_EQ(a.body, "{\"code\":\"INVALID_ENROLLMENT\"}");
    }
    // Exactly 4,096 characters of check ciphertext (3,072 bytes) still pass.
    EXPECT_EQ(h.post("/api/vault/enrollment",
                     pair(goodRecovery, rec({business, "vault-key-check", 1, "document", 3072})), t.access)
                  .status,
              200);
}

TEST(VaultShapeCheck, CanonicalBase64url)
{
    struct Case
    {
        std::string text;
        std::size_t max;
        std::optional<std::size_t> exact;
        bool ok;
    };
    // max bounds the decoded bytes and exact, when set, fixes them: 16 characters decode to 12
    // bytes and 15 to 11; 22 end in two characters holding one byte whose last 4 bits must be
    // zero, which "B" breaks; in "AAF" the 2 spare bits of "F" are 01, those of "E" are 00; 5
    // characters, 1 modulo 4, decode to no whole byte.
    const Case cases[] = {
        {"", 10, std::nullopt, true},
        {"AAAAAAAAAAAAAAAA", 12, 12, true},
        {"AAAAAAAAAAAAAAA", 12, 12, false},   // 11 bytes
        {"AAAAAAAAAAAAAAAA=", 12, 12, false}, // padding
        {"AAAAAAAAAAAAAA+A", 12, 12, false},  // standard alphabet
        {"AAAAAAAAAAAAAA/A", 12, 12, false},
        {"AAAA AAAAAAAAAAA", 12, 12, false},
        {"AAAAAAAAAAAAAAAAAAAAAA", 16, 16, true},
        {"AAAAAAAAAAAAAAAAAAAAAB", 16, 16, false}, // non-zero unused bits
        {"AAAAA", 10, std::nullopt, false},        // length 1 modulo 4
        {"AAF", 10, std::nullopt, false},          // non-zero unused bits
        {"AAE", 10, std::nullopt, true},
        {"AAA", 10, std::nullopt, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCanonicalBase64url(c.text, c.max, c.exact), c.ok) << c.text;
    // Identifiers may have 100 characters, not 101, and no dot.
    EXPECT_TRUE(isIdentifier(std::string(100, 'a')));
    EXPECT_FALSE(isIdentifier(std::string(101, 'a')));
    EXPECT_FALSE(isIdentifier("a.b"));
}

TEST_F(Vault, LedgerCommitsReadsAndReplays)
{
    enroll();
    // An enrolled but empty ledger reads as revision 0 with a null envelope.
    EXPECT_EQ(h.get("/api/vault/ledger", t.access).body, "{\"revision\":0,\"envelope\":null}");
    auto e1 = envelope({business, "business-ledger", 1});
    // The commit expects revision 0 and carries an envelope sealed for revision 1.
    auto ok = h.post("/api/vault/ledger", commitBody("req-1", 0, e1), t.access);
    ASSERT_EQ(ok.status, 200) << ok;
    EXPECT_EQ(ok.body, "{\"revision\":1}");
    EXPECT_EQ(h.get("/api/vault/ledger", t.access).body, "{\"revision\":1,\"envelope\":" + e1 + "}");

    // A lost answer: the same request again gets the same answer and writes nothing.
    EXPECT_EQ(h.post("/api/vault/ledger", commitBody("req-1", 0, e1), t.access).body, "{\"revision\":1}");
    // The replay of req-1 added no row.
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM ledger_revisions"), 1);
    // The same request id with a newly sealed envelope, or with another expected revision, answers
    // 409 REQUEST_PAYLOAD_CONFLICT.
    auto payload = h.post("/api/vault/ledger",
                          commitBody("req-1", 0, envelope({business, "business-ledger", 1})), t.access);
    EXPECT_EQ(payload.status, 409);
    EXPECT_EQ(payload.body, "{\"code\":\"REQUEST_PAYLOAD_CONFLICT\"}");
    auto e2 = envelope({business, "business-ledger", 2});
    EXPECT_EQ(h.post("/api/vault/ledger", commitBody("req-1", 1, e2), t.access).code(),
              "REQUEST_PAYLOAD_CONFLICT");

    // New request ids expecting an old revision (0) or a future one (2) answer REVISION_CONFLICT.
    auto stale = h.post("/api/vault/ledger", commitBody("req-2", 0, e1), t.access);
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(stale.body, "{\"code\":\"REVISION_CONFLICT\"}");
    EXPECT_EQ(h.post("/api/vault/ledger", commitBody("req-3", 2, envelope({business, "business-ledger", 3})),
                     t.access)
                  .code(),
              "REVISION_CONFLICT");
    // req-2 was refused above, yet the id still works for its next commit, so a refused request
    // leaves its id free.
    ASSERT_EQ(h.post("/api/vault/ledger", commitBody("req-2", 1, e2), t.access).body, "{\"revision\":2}");
    // A replay still answers its first answer once the ledger moved on (for at least a day).
    h.clock().advance(2 * 86400);
    // Two days end the access token's hour, hence the new login before the replay.
    t = h.login("maya@example.com");
    EXPECT_EQ(h.post("/api/vault/ledger", commitBody("req-1", 0, e1), t.access).body, "{\"revision\":1}");
    EXPECT_EQ(h.get("/api/vault/ledger", t.access).body, "{\"revision\":2,\"envelope\":" + e2 + "}");
    // Earlier revisions are kept.
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM ledger_revisions"), 2);

    // Another business cannot see or write this ledger.
    auto other = h.signUp("oki@example.com");
    // A second account with its own business and enrollment starts from an empty ledger.
    auto otherBusiness = h.withBusiness(other);
    ASSERT_EQ(
        h.post("/api/vault/enrollment", "{\"bundle\":" + bundle(otherBusiness) + "}", other.access).status,
        200);
    EXPECT_EQ(h.get("/api/vault/ledger", other.access).body, "{\"revision\":0,\"envelope\":null}");
    // An envelope sealed for the first business's tenant is refused as INVALID_LEDGER for the
    // second account.
    EXPECT_EQ(h.post("/api/vault/ledger", commitBody("req-9", 0, envelope({business, "business-ledger", 1})),
                     other.access)
                  .code(),
              "INVALID_LEDGER");
}

TEST_F(Vault, BadLedgerBodies)
{
    enroll();
    auto good = envelope({business, "business-ledger", 1});
    // Edits the good envelope's first occurrence of from and wraps it in a commit expecting
    // revision 0.
    auto swap = [&](const std::string& from, const std::string& to) {
        auto s = good;
        auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return commitBody("r", 0, s.replace(at, from.size(), to));
    };
    // Three bytes past maxCiphertextBytes, four base64url characters more than the largest
    // envelope LargestEnvelopeAndBodyLimits commits.
    auto big = envelope({business, "business-ledger", 1, "document", maxCiphertextBytes + 3});
    // Refused: empty, non-JSON and array bodies, broken UTF-8, missing, extra or duplicate keys,
    // wrong types, an empty or dotted request id, expected revisions that are strings, fractions,
    // negative or huge, a null envelope, an envelope not sealed for expected + 1, and envelope
    // edits of purpose, object, epoch, members, tenant, revision and nonce.
    const std::string bodies[] = {
        "",
        "not json",
        "[]",
        "{\"request_id\":\"r\",\"expected_revision\":0,\"envelope\":\"\xff\xfe\"}",
        "{\"request_id\":\"r\",\"expected_revision\":0}",
        "{\"request_id\":\"r\",\"expected_revision\":0,\"envelope\":" + good + ",\"x\":1}",
        "{\"request_id\":\"r\",\"request_id\":\"r\",\"expected_revision\":0,\"envelope\":" + good + "}",
        "{\"request_id\":1,\"expected_revision\":0,\"envelope\":" + good + "}",
        "{\"request_id\":\"\",\"expected_revision\":0,\"envelope\":" + good + "}",
        "{\"request_id\":\"a.b\",\"expected_revision\":0,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":\"0\",\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":0.0,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":-1,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":1e30,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":18446744073709551615,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":9007199254740991,\"envelope\":" + good + "}",
        "{\"request_id\":\"r\",\"expected_revision\":0,\"envelope\":null}",
        commitBody("r", 1, good), // sealed for revision 1, claims to replace 1
        swap("\"purpose\":\"document\"", "\"purpose\":\"dataKey\""),
        swap("\"object_id\":\"business-ledger\"", "\"object_id\":\"vault-key-check\""),
        swap("\"key_epoch\":1", "\"key_epoch\":2"),
        swap("\"v\":1", "\"v\":1,\"w\":1"),
        swap("\"tenant_id\":\"" + business, "\"tenant_id\":\"" + business + "x"),
        swap("\"revision\":1", "\"revision\":1.5"),
        swap("\"nonce\":\"", "\"nonce\":\"=="),
        commitBody("r", 0, big),
    };
    for (const auto& body : bodies) {
        auto a = h.post("/api/vault/ledger", body, t.access);
        EXPECT_EQ(a.status, 400) << body.substr(0, 160);
        EXPECT_EQ(a.body, "{\"code\":\"INVALID_LEDGER\"}") << body.substr(0, 160);
    }
    // None of the refused commits wrote a row.
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM ledger_revisions"), 0);

    // Other paths: a plain 400 for wrong types, missing or extra keys and broken text.
    const std::pair<std::string, std::string> others[] = {
        {"/auth/login", "{\"email\":1,\"password\":\"x\"}"},
        {"/auth/login", "{\"email\":\"maya@example.com\"}"},
        {"/auth/login", "{\"email\":\"maya@example.com\",\"password\":\"x\",\"remember\":true}"},
        {"/auth/login", "{\"email\":\"maya@example.com\",\"password\":\"\xc3\x28\"}"},
        {"/auth/register", "[\"maya@example.com\"]"},
        {"/auth/refresh", "{\"refreshToken\":null}"},
        {"/auth/verifyCode", "{\"code\":[]}"},
        {"/auth/resetPassword", "{\"email\":\"maya@example.com\",\"resetCode\":\"KVR1.x\"}"},
        {"/api/account/business", "{\"name\":42}"},
    };
    // On the other endpoints the same kinds of mistakes give a 400, whatever its code.
    for (const auto& [path, body] : others)
        EXPECT_EQ(h.post(path, body, path.starts_with("/api") ? t.access : "").status, 400)
            << path << " " << body;
}

TEST_F(Vault, LargestEnvelopeAndBodyLimits)
{
    enroll();
    // The largest sealed ledger (8 MiB of ciphertext) fits under the 12 MiB body limit.
    auto largest = envelope({business, "business-ledger", 1, "document", maxCiphertextBytes});
    // The largest ledger is stored and read back as the exact text sent.
    auto ok = h.post("/api/vault/ledger", commitBody("big", 0, largest), t.access);
    ASSERT_EQ(ok.status, 200) << ok;
    auto read = h.get("/api/vault/ledger", t.access);
    EXPECT_EQ(read.body, "{\"revision\":1,\"envelope\":" + largest + "}");

    // At the limit the body is read (and refused for its content); one byte more is refused
    // before it is read.
    EXPECT_EQ(h.post("/api/vault/ledger", std::string(ledgerBodyLimit, ' '), t.access).status, 400);
    // A body exactly at the limit is read in full and refused only for its content (spaces are not
    // JSON), so both limits include their last byte.
    EXPECT_EQ(h.post("/auth/login", std::string(defaultBodyLimit, ' ')).status, 400);
    struct Case
    {
        std::string path;
        std::size_t declared;
        bool expectContinue;
    };
    // Declared lengths above each path's limit, some with Expect: 100-continue; the enrollment
    // case shows that path keeps the default limit, not the ledger's.
    const Case cases[] = {
        {"/api/vault/ledger", ledgerBodyLimit + 1, false},
        {"/api/vault/ledger", 13u * 1024u * 1024u, false},
        {"/api/vault/ledger", 13u * 1024u * 1024u, true},
        {"/auth/login", defaultBodyLimit + 1, false},
        {"/api/vault/enrollment", defaultBodyLimit + 1, true},
        {"/api/account/business", 1u << 30, false},
    };
    for (const auto& c : cases) {
        // The request head is written by hand so the declared Content-Length can exceed the bytes
        // actually sent.
        std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + t.access +
                           "\r\nContent-Length: " + std::to_string(c.declared) + "\r\n" +
                           (c.expectContinue ? "Expect: 100-continue\r\n" : "") + "\r\n";
        // Only the first 16 KiB of the body are sent (none when the client waits for "100 Continue");
        // the answer must come anyway, and the connection must end.
        auto received = exchange(h.port(), head + (c.expectContinue ? "" : std::string(16384, ' ')));
        // exchange returns only once the server closes the connection or 10 s pass, and the 413
        // with PAYLOAD_TOO_LARGE must be in what arrived.
        EXPECT_TRUE(received.starts_with("HTTP/1.1 413")) << c.path << " " << c.declared << ": " << received;
        EXPECT_NE(received.find("{\"code\":\"PAYLOAD_TOO_LARGE\"}"), std::string::npos);
    }
    // Chunked, without a length up front: reading stops at the limit.
    std::string chunked = "POST /auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Five chunks of 0x4000 bytes, 81920 in all, more than the 70000 bytes that
    // Http.RefusedBodyIsNotReadAsTheNextRequest shows are already too many for /auth/login.
    for (int i = 0; i < 5; ++i)
        chunked += "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_TRUE(exchange(h.port(), chunked).starts_with("HTTP/1.1 413"));
}

// After refusing a body it did not read, the server closes the connection: the unread bytes are
// never taken for a further request.
TEST(Http, RefusedBodyIsNotReadAsTheNextRequest)
{
    // A complete GET request is hidden at the start of an oversized login body.
    Harness h;
    std::string smuggled = "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n";
    // Pads the body so its length equals the declared 70000 bytes.
    std::string body = smuggled + std::string(70000 - smuggled.size(), ' ');
    auto received =
        exchange(h.port(), "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n" + body);
    // The only answer is the 413; the search from position 1 skips its own status line, so no
    // second response, and no 404 for the hidden GET, came back.
    EXPECT_TRUE(received.starts_with("HTTP/1.1 413")) << received;
    EXPECT_EQ(received.find("404"), std::string::npos) << received;
    EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << received;
}

// A POST without Content-Length or chunked coding has an empty body; the answer does not wait
// for the client to close the connection.
TEST(Http, PostWithoutLengthHasNoBody)
{
    Harness h;
    auto t = h.signUp("pia@example.com");
    // Connection: close lets exchange stop reading once the server answers; the 200 and the 403
    // that follows show logout-all ran with an empty body.
    auto received =
        exchange(h.port(), "POST /api/account/logout-all HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                           "Authorization: Bearer " +
                               t.access + "\r\n\r\n");
    EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received;
    EXPECT_EQ(h.get("/api/account", t.access).status, 403);
}

TEST_F(Vault, ConcurrentCommitsOnTheSameRevision)
{
    enroll();
    // A flood of commits on purpose: without the per-account commit limit.
    Harness::Options unlimited;
    // The reopened harness keeps the enrollment made before it, which the commits below need, and
    // the same access token still works.
    unlimited.rateLimits = false;
    h.reopen(unlimited);
    constexpr int writers = 8;
    // In each round eight writers expect the same revision, each with its own request id and
    // envelope for round + 1: exactly one wins, seven get REVISION_CONFLICT and none gets anything
    // else.
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> won{0}, conflicts{0}, other{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i) {
            threads.emplace_back([&, i] {
                auto body = commitBody("round" + std::to_string(round) + "-" + std::to_string(i), round,
                                       envelope({business, "business-ledger", round + 1, "document", 20000}));
                auto a = h.post("/api/vault/ledger", body, t.access);
                // The winner is recognised by status and exact body, so a 200 for another revision
                // would be counted as other.
                if (a.status == 200 && a.body == "{\"revision\":" + std::to_string(round + 1) + "}")
                    ++won;
                else if (a.status == 409 && a.code() == "REVISION_CONFLICT")
                    ++conflicts;
                else
                    ++other;
            });
        }
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(won, 1);
        EXPECT_EQ(conflicts, writers - 1);
        EXPECT_EQ(other, 0);
    }

    // Writers that reload and retry: every revision is taken exactly once, none is skipped.
    std::vector<std::thread> threads;
    std::mutex m;
    std::vector<std::int64_t> acknowledged;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            // n advances only on success, so after a conflict the retry reuses the request id with
            // a new expected revision, which works because a refused request leaves its id free.
            for (int n = 0; n < 6;) {
                auto head = json::Document::parse(h.get("/api/vault/ledger", t.access).body);
                auto rev = head.root().get("revision").asInt64();
                auto a = h.post("/api/vault/ledger",
                                commitBody("w" + std::to_string(i) + "-" + std::to_string(n), rev,
                                           envelope({business, "business-ledger", rev + 1})),
                                t.access);
                if (a.status == 200) {
                    std::lock_guard lock(m);
                    acknowledged.push_back(rev + 1);
                    ++n;
                } else {
                    // An ASSERT in the thread's lambda ends only that thread; its missing
                    // acknowledgements then fail the size check below.
                    ASSERT_EQ(a.code(), "REVISION_CONFLICT") << a;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // The rounds left the head at 3, so the 24 acknowledged commits must be 4..27 exactly, none
    // skipped or taken twice.
    std::sort(acknowledged.begin(), acknowledged.end());
    ASSERT_EQ(acknowledged.size(), 24u);
    for (std::size_t i = 0; i < acknowledged.size(); ++i)
        EXPECT_EQ(acknowledged[i], static_cast<std::int64_t>(i) + 4);
    // The current revision and the five before it are kept.
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM ledger_revisions"), 6);
    // All commits fall on one day, so only the current revision 27 and the five before it (22..26)
    // are kept.
    EXPECT_EQ(count(h.db(), "SELECT MIN(revision) FROM ledger_revisions"), 22);
    EXPECT_EQ(count(h.db(), "SELECT MAX(revision) FROM ledger_revisions"), 27);
}

TEST_F(Vault, TheSameRequestReplayedConcurrentlyIsWrittenOnce)
{
    enroll();
    // Eight threads send the same request: all get the first answer, and only one row is written.
    auto body = commitBody("only-once", 0, envelope({business, "business-ledger", 1, "document", 50000}));
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&] { ok += h.post("/api/vault/ledger", body, t.access).body == "{\"revision\":1}"; });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ok, 8);
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM ledger_revisions"), 1);
}

// The e-mail endpoints answer before their work runs: with the mail worker held, every case
// has answered and nothing is stored yet; the same work then runs for the known addresses only.
TEST(MailQueue, AnswersBeforeTheLookupTheCodeAndTheMail)
{
    Harness::Options options;
    // With drainMail off, queued mail jobs run only when the test calls drainMail.
    options.drainMail = false;
    Harness h(options);
    // Sets up one verified address and one still pending before the counts are taken.
    h.post("/auth/register", Harness::credentials("known@example.com", strongPassword));
    h.service().drainMail();
    h.post("/auth/verifyCode", "{\"code\":\"" + h.mailer().lastCode("known@example.com", "verify") + "\"}");
    h.post("/auth/register", Harness::credentials("pending@example.com", strongPassword));
    h.service().drainMail();
    auto codesBefore = count(h.db(), "SELECT COUNT(*) FROM email_codes");
    auto mailsBefore = h.mailer().sent().size();

    // The held mailer blocks the mail worker, yet all five requests answer 200 with "{}".
    h.mailer().hold();
    struct Case
    {
        const char* path;
        const char* email;
    };
    const Case cases[] = {{"/auth/forgotPassword", "known@example.com"},
                          {"/auth/forgotPassword", "nobody@example.com"},
                          {"/auth/resendConfirmationEmail", "pending@example.com"},
                          {"/auth/resendConfirmationEmail", "nobody@example.com"},
                          {"/auth/register", "known@example.com"}};
    for (const auto& c : cases) {
        auto body = std::string(c.path) == "/auth/register" ? Harness::credentials(c.email, strongPassword)
                                                            : "{\"email\":\"" + std::string(c.email) + "\"}";
        auto a = h.post(c.path, body);
        EXPECT_EQ(a.status, 200) << c.path << " " << c.email;
        EXPECT_EQ(a.body, "{}") << c.path << " " << c.email;
    }
    // The first job waits in the held mailer after its write; the other four have not run.
    EXPECT_LE(count(h.db(), "SELECT COUNT(*) FROM email_codes"), codesBefore + 1);
    // No mail has been sent while the mailer is held.
    EXPECT_EQ(h.mailer().sent().size(), mailsBefore);

    // Released and drained: a reset for the known address, a verification for the pending one and
    // a notice for the taken registration; unknown addresses get nothing, and the two new codes
    // are stored while the notice stores none.
    h.mailer().release();
    h.service().drainMail();
    auto mails = h.mailer().sent();
    ASSERT_EQ(mails.size(), mailsBefore + 3);
    EXPECT_EQ(mails[mailsBefore].kind, "reset");
    EXPECT_EQ(mails[mailsBefore + 1].kind, "verify");
    EXPECT_EQ(mails[mailsBefore + 2].kind, "notice");
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM email_codes"), codesBefore + 2);
}

// History is bounded: the current revision, the five before it and the last revision of each
// of the past seven days; older ones go.
TEST_F(Vault, HistoryKeepsRecentRevisionsAndDailySnapshots)
{
    enroll();
    std::int64_t revision = 0;
    // Each commit uses its own request id and expects the current revision.
    auto commit = [&] {
        auto a = h.post("/api/vault/ledger",
                        commitBody("req-" + std::to_string(revision + 1), revision,
                                   envelope({business, "business-ledger", revision + 1})),
                        t.access);
        ASSERT_EQ(a.status, 200) << a;
        ++revision;
    };
    auto kept = [&] {
        std::vector<std::int64_t> out;
        auto tx = h.db().read();
        auto st = tx.prepare("SELECT revision FROM ledger_revisions ORDER BY revision");
        while (st.step())
            out.push_back(st.integer(0));
        return out;
    };
    // Ten days with three commits each (access tokens renewed as days pass).
    for (int day = 0; day < 10; ++day) {
        for (int i = 0; i < 3; ++i)
            commit();
        h.clock().advance(86400);
        t = h.login("maya@example.com");
    }
    for (int i = 0; i < 3; ++i)
        commit();
    // 33 revisions: the current one and five before it (28..33), and the last of each day that
    // is not yet a week old.
    EXPECT_EQ(kept(), (std::vector<std::int64_t>{12, 15, 18, 21, 24, 27, 28, 29, 30, 31, 32, 33}));
    // The stored bytes column adds up to the same total as the lengths of the kept envelopes.
    EXPECT_EQ(count(h.db(), "SELECT SUM(bytes) FROM ledger_revisions"),
              count(h.db(), "SELECT SUM(length(envelope)) FROM ledger_revisions"));
}

// The quota: history makes room first; a commit that does not fit beside the current revision
// is refused with 507 and changes nothing. Commits per account are rate limited.
TEST(Storage, QuotaAndCommitRate)
{
    Harness::Options options;
    // A 300 KiB quota per ledger.
    options.ledgerQuotaBytes = 300 * 1024;
    Harness h(options);
    auto t = h.signUp("nina@example.com");
    auto business = h.withBusiness(t);
    ASSERT_EQ(h.post("/api/vault/enrollment", "{\"bundle\":" + bundle(business) + "}", t.access).status, 200);
    auto commit = [&](std::int64_t expected, std::size_t bytes) {
        return h.post("/api/vault/ledger",
                      commitBody(newUuid(), expected,
                                 envelope({business, "business-ledger", expected + 1, "document", bytes})),
                      t.access);
    };
    // 75 KiB of ciphertext encode to 102400 characters (100 KiB) plus the envelope's other fields,
    // so three revisions would exceed 300 KiB and history keeps only two.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(commit(i, 75 * 1024).status, 200); // about 100 KiB of envelope each
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM ledger_revisions"), 2);
    EXPECT_LE(count(h.db(), "SELECT SUM(bytes) FROM ledger_revisions"), 300 * 1024);

    // 160 KiB encode to about 213 KiB, which does not fit beside the current revision of about 100
    // KiB: 507, and the head stays at 4.
    auto refused = commit(4, 160 * 1024);
    EXPECT_EQ(refused.status, 507);
    EXPECT_EQ(refused.body, "{\"code\":\"STORAGE_QUOTA_EXCEEDED\"}");
    auto head = json::Document::parse(h.get("/api/vault/ledger", t.access).body);
    EXPECT_EQ(head.root().get("revision").asInt64(), 4);

    // 30 commits a minute per account; then 429 with the seconds left in the minute.
    int expected = 4;
    // 4 earlier commits, the refused one and 25 more make 30 in the minute, so the refused commit
    // counted too; the 31st is limited.
    for (; expected < 4 + 25; ++expected)
        ASSERT_EQ(commit(expected, 64).status, 200) << expected;
    auto limited = commit(expected, 64);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.retryAfter, "60");
    // The clock has not moved during these commits, so the full 60 s are left; after them the same
    // commit passes.
    h.clock().advance(60);
    EXPECT_EQ(commit(expected, 64).status, 200);
}

} // namespace
} // namespace korvila::server::test
