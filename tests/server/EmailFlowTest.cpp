// Registration, e-mail codes and password reset through the service over HTTP, in process: a
// manual clock for expiry and a recording mailer; and the mail queue that runs their work.

#include "TestSupport.h"

#include <regex>
#include <string>
#include <vector>

namespace korvila::server::test {
namespace {

TEST(AccountFlow, RegisterVerifySignInAndSetUpTheBusiness)
{
    Harness h;
    // The address is sent with surrounding spaces and mixed case; the mail below goes to the
    // trimmed address with its case kept, and the later logins in other cases show that lookup
    // ignores case.
    ASSERT_EQ(h.post("/auth/register", Harness::credentials("  Ana@Example.COM ", strongPassword)).status,
              200);
    auto mails = h.mailer().sent();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "Ana@Example.COM");
    const auto& code = mails[0].code;
    // "KVE1." and 256 random bits; only its hash is stored.
    ASSERT_TRUE(code.starts_with("KVE1."));
    // The 5-character prefix plus 43 characters, which is the unpadded base64url length of 256
    // bits (256 / 6 rounded up).
    EXPECT_EQ(code.size(), 5u + 43u);
    EXPECT_NE(mails[0].body.find(code), std::string::npos);
    // The plain code must not appear in code_hash, while its SHA-256 hex must match exactly one
    // row.
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM email_codes WHERE code_hash = '" + code + "'"), 0);
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM email_codes WHERE code_hash = '" + sha256Hex(code) + "'"),
              1);

    // Not verified yet: the same 401 as a wrong password.
    EXPECT_EQ(h.post("/auth/login", Harness::credentials("ana@example.com", strongPassword)).status, 401);
    // The code is sent padded with spaces, so verifyCode trims it before hashing and lookup.
    EXPECT_EQ(h.post("/auth/verifyCode", "{\"code\":\"  " + code + " \"}").status, 200);
    // A second use of an accepted code fails like an unknown one, so a code is consumed on
    // success.
    auto reused = h.post("/auth/verifyCode", "{\"code\":\"" + code + "\"}");
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.code(), "INVALID_VERIFICATION_CODE");

    auto login = h.post("/auth/login", Harness::credentials(" ANA@example.com", strongPassword));
    ASSERT_EQ(login.status, 200) << login;
    auto doc = json::Document::parse(login.body);
    // hasExactKeys fails on any extra key as well as a missing one.
    ASSERT_TRUE(doc.root().hasExactKeys({"tokenType", "accessToken", "refreshToken", "expiresIn"}));
    EXPECT_EQ(login.str("tokenType"), "Bearer");
    EXPECT_EQ(doc.root().get("expiresIn").asInt64(), 3600);
    auto access = login.str("accessToken");
    // An access token has the same 43-character length as the code's random part and carries no
    // prefix.
    EXPECT_EQ(access.size(), 43u);
    // Tokens are stored only as hashes, and the password only as an Argon2id PHC string.
    EXPECT_EQ(
        count(h.db(), "SELECT COUNT(*) FROM access_tokens WHERE token_hash = '" + sha256Hex(access) + "'"),
        1);
    {
        auto tx = h.db().read();
        auto st = tx.prepare("SELECT password_hash FROM accounts");
        ASSERT_TRUE(st.step());
        // Only the PHC prefix is compared, since the salt and hash that follow differ on every
        // run.
        EXPECT_TRUE(st.text(0).starts_with("$argon2id$v=19$m=64,t=1,p=1$")) << st.text(0);
    }

    auto profile = h.get("/api/account", access);
    EXPECT_EQ(profile.status, 200);
    // Before a business exists the field is present as null rather than left out.
    EXPECT_EQ(profile.body, "{\"email\":\"Ana@Example.COM\",\"business\":null}");

    // The name is sent with surrounding spaces and comes back trimmed.
    auto created = h.post("/api/account/business", "{\"name\":\"  Pangkalan Maju Jaya \"}", access);
    ASSERT_EQ(created.status, 200) << created;
    profile = h.get("/api/account", access);
    auto p = json::Document::parse(profile.body);
    auto business = p.root().get("business");
    ASSERT_TRUE(business.hasExactKeys({"id", "name", "vaultProvisioned"}));
    EXPECT_EQ(business.get("name").asString(), "Pangkalan Maju Jaya");
    EXPECT_TRUE(business.get("vaultProvisioned").asBool());
    auto id = std::string(business.get("id").asString());
    // The id must be a lowercase version-4 UUID: the "4" fixes the version and [89ab] the variant
    // bits.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;

    // A second business for the same account is refused with 409 and writes no row.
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
    // p14 and p129 fall one outside each bound, while p15 and p128 sit on the bounds and pass.
    std::string p14(14, 'x'), p15(15, 'x'), p128(128, 'x'), p129(129, 'x');
    std::string e15;
    for (int i = 0; i < 15; ++i)
        e15 += "\xC3\xA9"; // 15 characters, 30 bytes
    std::string name120, name121;
    // 120 two-byte characters make 240 bytes; that this is accepted while name121 is refused shows
    // the name limit counts characters, not bytes.
    for (int i = 0; i < 120; ++i)
        name120 += "\xC3\xA9";
    name121 = name120 + "x";
    // Besides the length bounds, the cases refuse an address without exactly one "@", an address
    // carrying CR LF, and a name that is blank after trimming or holds a control character.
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
        // Only the /api paths need the access token; the /auth paths are sent without one.
        auto a = h.post(c.path, c.body, c.path.starts_with("/api") ? token : "");
        EXPECT_EQ(a.status, c.status) << c.path << " " << c.body.substr(0, 80) << " -> " << a;
    }
}

TEST(AccountFlow, AnswersDoNotRevealWhetherAnAddressHasAnAccount)
{
    Harness h;
    h.signUp("citra@example.com");
    auto mailsBefore = h.mailer().sent().size();

    // Registering a taken address answers as for a new one; the owner gets a notice, no code.
    auto again = h.post("/auth/register", Harness::credentials("CITRA@example.com", "another long password"));
    // A brand-new address gives the body that the taken address must match.
    auto fresh = h.post("/auth/register", Harness::credentials("dedi@example.com", strongPassword));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, fresh.body);
    auto mails = h.mailer().sent();
    // Two mails are expected: a notice to the existing owner and a verification mail for the new
    // address.
    ASSERT_EQ(mails.size(), mailsBefore + 2);
    EXPECT_EQ(mails[mailsBefore].kind, "notice");
    // The notice carries no code, so the second registration cannot take over the account.
    EXPECT_TRUE(mails[mailsBefore].code.empty());
    // ... and the old password still holds.
    h.login("citra@example.com");

    // For both endpoints an unknown address must get the same status and byte-identical body as a
    // known one.
    for (const char* path : {"/auth/resendConfirmationEmail", "/auth/forgotPassword"}) {
        auto unknown = h.post(path, "{\"email\":\"nobody@example.com\"}");
        auto known = h.post(path, "{\"email\":\"citra@example.com\"}");
        EXPECT_EQ(unknown.status, 200) << path;
        EXPECT_EQ(unknown.body, known.body) << path;
    }
    auto unknown = h.post("/auth/login", Harness::credentials("nobody@example.com", strongPassword));
    auto wrong = h.post("/auth/login", Harness::credentials("citra@example.com", "wrong password here"));
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(unknown.body, wrong.body);
    // A reset for an unknown address and a wrong code for a known one must both answer 400 with
    // the same body.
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
    const std::string owner = "owner's own long password", attacker = "attacker's long password";
    struct Case
    {
        const char* name;
        bool ownerFirst;
        bool newestCode;
    };
    // Each combination of which password registers first and which of the two codes is typed runs
    // in a fresh Harness.
    for (const Case& c :
         {Case{"owner first, newest code", true, true}, Case{"owner first, oldest code", true, false},
          Case{"attacker first, newest code", false, true},
          Case{"attacker first, oldest code", false, false}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        const std::string email = "eko@example.com";
        std::vector<std::string> answers, codes;
        for (const auto& password :
             c.ownerFirst ? std::vector{owner, attacker} : std::vector{attacker, owner}) {
            answers.push_back(h.post("/auth/register", Harness::credentials(email, password)).body);
            // Each registration mails its own code; both are kept so either one can be typed.
            codes.push_back(h.mailer().lastCode(email, "verify"));
        }
        EXPECT_EQ(answers[0], answers[1]);
        // Both answers must also equal the answer for an address never seen, so nothing shows the
        // address was pending.
        EXPECT_EQ(answers[0], h.post("/auth/register", Harness::credentials("new@example.com", owner)).body);
        auto mailsBefore = h.mailer().sent().size();
        auto verified = h.post("/auth/verifyCode", "{\"code\":\"" + codes[c.newestCode ? 1 : 0] + "\"}");
        EXPECT_EQ(verified.status, 200);
        EXPECT_EQ(verified.body, "{}");
        // After verification neither password chosen before it signs in, whichever code was used.
        for (const auto& password : {owner, attacker})
            EXPECT_EQ(h.post("/auth/login", Harness::credentials(email, password)).status, 401);
        auto mails = h.mailer().sent();
        // Verification sends exactly one further mail, a notice that must contain the reset hint
        // text.
        ASSERT_EQ(mails.size(), mailsBefore + 1);
        EXPECT_EQ(mails.back().kind, "notice");
        EXPECT_NE(mails.back().body.find("Lupa password?"), std::string::npos);
        // Only the mailbox gets the reset code; the attacker cannot create the business first.
        h.post("/auth/forgotPassword", "{\"email\":\"" + email + "\"}");
        // The password set by reset is the only way in afterwards; the other password stays
        // refused.
        auto reset = h.post("/auth/resetPassword", "{\"email\":\"" + email + "\",\"resetCode\":\"" +
                                                       h.mailer().lastCode(email, "reset") +
                                                       "\",\"newPassword\":\"" + owner + "\"}");
        EXPECT_EQ(reset.status, 200);
        h.login(email, owner);
        EXPECT_EQ(h.post("/auth/login", Harness::credentials(email, attacker)).status, 401);
    }

    // The owner registering twice with the same password (a lost mail) keeps it.
    Harness h;
    // Two registrations with the same password and differently cased address: the latest code
    // verifies and the password is kept.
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
    // At exactly 30 minutes the code is already refused, so a code is valid only while less than
    // 30 minutes have passed.
    h.clock().advance(30 * 60);
    EXPECT_EQ(h.post("/auth/verifyCode", "{\"code\":\"" + code + "\"}").code(), "INVALID_VERIFICATION_CODE");
    h.post("/auth/resendConfirmationEmail", "{\"email\":\"fajar@example.com\"}");
    // The resent code is a new one, still valid 29 minutes after being sent.
    h.clock().advance(29 * 60);
    EXPECT_EQ(h.post("/auth/verifyCode",
                     "{\"code\":\"" + h.mailer().lastCode("fajar@example.com", "verify") + "\"}")
                  .status,
              200);

    h.post("/auth/forgotPassword", "{\"email\":\"fajar@example.com\"}");
    auto reset = h.mailer().lastCode("fajar@example.com", "reset");
    EXPECT_TRUE(reset.starts_with("KVR1."));
    // One second past 30 minutes the reset code is refused; the login afterwards shows the old
    // password was left unchanged.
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
    // The email is sent padded and in upper case, so reset looks it up the same way as login.
    auto resetBody = [](const std::string& code, const std::string& password) {
        return "{\"email\":\" GITA@example.com \",\"resetCode\":\"" + code + "\",\"newPassword\":\"" +
               password + "\"}";
    };

    h.post("/auth/forgotPassword", "{\"email\":\"gita@example.com\"}");
    auto code = h.mailer().lastCode("gita@example.com", "reset");
    // A too-short new password is refused without consuming the code, since the same code then
    // succeeds.
    EXPECT_EQ(h.post("/auth/resetPassword", resetBody(code, "too short")).status, 400);
    ASSERT_EQ(h.post("/auth/resetPassword", resetBody(code, "the brand new password")).status, 200);
    // A used reset code is refused.
    EXPECT_EQ(h.post("/auth/resetPassword", resetBody(code, "yet another password!")).status, 400);
    // Both sessions, including the one not used for the reset, lose their access tokens, and the
    // refresh token is refused as well.
    EXPECT_EQ(h.get("/api/account", tokens.access).status, 403);
    EXPECT_EQ(h.get("/api/account", other.access).status, 403);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + tokens.refresh + "\"}").status, 403);
    EXPECT_EQ(h.post("/auth/login", Harness::credentials("gita@example.com", strongPassword)).status, 401);
    h.login("gita@example.com", "the brand new password");

    // Five wrong codes and the right one no longer works.
    h.post("/auth/forgotPassword", "{\"email\":\"gita@example.com\"}");
    code = h.mailer().lastCode("gita@example.com", "reset");
    // Five wrong guesses against the pending reset exhaust it, so the right code sent next is
    // refused too.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            h.post("/auth/resetPassword", resetBody("KVR1.guess" + std::to_string(i), strongPassword)).status,
            400);
    EXPECT_EQ(h.post("/auth/resetPassword", resetBody(code, "the third new password")).status, 400);
}

TEST(AccountFlow, EmailEndpointsWithoutOrWithFailingMail)
{
    Harness::Options noMail;
    // With mail turned off, each of the three e-mail endpoints answers 503 with
    // EMAIL_NOT_CONFIGURED instead of taking the request.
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
    failing.mailer().failing = true;
    auto a = failing.post("/auth/register", Harness::credentials("hadi@example.com", strongPassword));
    // Registration still answers 200 while every send fails.
    EXPECT_EQ(a.status, 200);
    failing.mailer().failing = false;
    // After the mailer recovers, asking again sends a fresh verification code.
    EXPECT_EQ(failing.post("/auth/resendConfirmationEmail", "{\"email\":\"hadi@example.com\"}").status, 200);
    EXPECT_TRUE(failing.mailer().lastCode("hadi@example.com", "verify").starts_with("KVE1."));
}

// The e-mail endpoints answer before their work runs: with the mail worker held, every case
// has answered and nothing is stored yet; the same work then runs for the known addresses only.
TEST(MailQueue, AnswersBeforeTheLookupTheCodeAndTheMail)
{
    Harness::Options options;
    // With drainMail off, queued mail jobs are finished only when drainMail is called, so the test
    // controls when they have run.
    options.drainMail = false;
    Harness h(options);
    // Draining after each step makes the known account verified and the pending one unverified
    // before the held phase.
    h.post("/auth/register", Harness::credentials("known@example.com", strongPassword));
    h.service().drainMail();
    h.post("/auth/verifyCode", "{\"code\":\"" + h.mailer().lastCode("known@example.com", "verify") + "\"}");
    h.post("/auth/register", Harness::credentials("pending@example.com", strongPassword));
    h.service().drainMail();
    auto codesBefore = count(h.db(), "SELECT COUNT(*) FROM email_codes");
    auto mailsBefore = h.mailer().sent().size();

    // Holding the mailer blocks the worker inside its first send.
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
    // Every case, for known and unknown addresses alike, must answer 200 with "{}" while the
    // worker is blocked.
    for (const auto& c : cases) {
        auto body = std::string(c.path) == "/auth/register" ? Harness::credentials(c.email, strongPassword)
                                                            : "{\"email\":\"" + std::string(c.email) + "\"}";
        auto a = h.post(c.path, body);
        EXPECT_EQ(a.status, 200) << c.path << " " << c.email;
        EXPECT_EQ(a.body, "{}") << c.path << " " << c.email;
    }
    // The first job waits in the held mailer after its write; the other four have not run.
    EXPECT_LE(count(h.db(), "SELECT COUNT(*) FROM email_codes"), codesBefore + 1);
    // No mail has been recorded as sent while the mailer is held.
    EXPECT_EQ(h.mailer().sent().size(), mailsBefore);

    h.mailer().release();
    h.service().drainMail();
    auto mails = h.mailer().sent();
    // Three mails result: a reset for the known address, a verification for the pending one, and a
    // notice for registering the known address again; the two unknown addresses get none.
    ASSERT_EQ(mails.size(), mailsBefore + 3);
    EXPECT_EQ(mails[mailsBefore].kind, "reset");
    EXPECT_EQ(mails[mailsBefore + 1].kind, "verify");
    EXPECT_EQ(mails[mailsBefore + 2].kind, "notice");
    // Only the reset and the verification store a code; the notice stores none.
    EXPECT_EQ(count(h.db(), "SELECT COUNT(*) FROM email_codes"), codesBefore + 2);
}

} // namespace
} // namespace korvila::server::test
