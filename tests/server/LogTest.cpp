// The service's log: the line format, and that failures leave a line that names no address,
// token or code.

#include "TestSupport.h"

namespace korvila::server::test {
namespace {

TEST(Log, LineFormat)
{
    // The first argument is a time in milliseconds since the Unix epoch; it is written as UTC with
    // three fractional digits, then the level, the component, a colon and the message.
    EXPECT_EQ(log::formatLine(1'800'000'000'123, log::Level::warning, "http", "out of descriptors"),
              "2027-01-15T08:00:00.123Z warning http: out of descriptors");
    // Small times keep their leading zeros: 5 ms gives .005, not .5.
    EXPECT_EQ(log::formatLine(5, log::Level::error, "mail", "x"), "1970-01-01T00:00:00.005Z error mail: x");
}

// Each failing operation leaves its line; none of the secrets the operation handled reach it.
TEST(Log, FailuresAreLoggedWithoutAddressesOrTokens)
{
    struct Case
    {
        const char* name;
        // Runs the failing operation; returns the secrets it handled.
        std::function<std::vector<std::string>(Harness&)> fail;
        // The text expected somewhere in the captured log; it starts with the space after the time
        // stamp, so the level is matched from its first letter.
        std::string line;
    };
    const std::string email = "rahasia@example.com";
    const Case cases[] = {
        {"mail delivery",
         [&](Harness& h) {
             // With the mailer failing, registration still answers 200, so the failed delivery
             // shows only in the log.
             h.mailer().failing = true;
             EXPECT_EQ(h.post("/auth/register", Harness::credentials(email, strongPassword)).status, 200);
             return std::vector<std::string>{email, strongPassword};
         },
         " error mail: delivery failed"},
        {"refresh token used twice",
         [&](Harness& h) {
             auto t = h.signUp(email);
             auto body = "{\"refreshToken\":\"" + t.refresh + "\"}";
             EXPECT_EQ(h.post("/auth/refresh", body).status, 200);
             EXPECT_EQ(h.post("/auth/refresh", body).status, 403);
             // The verification code mailed at sign-up counts as a secret too.
             return std::vector<std::string>{email, t.access, t.refresh,
                                             h.mailer().lastCode(email, "verify")};
         },
         " warning auth: refresh token reuse, session 1 revoked"},
        {"store failure",
         [&](Harness& h) {
             auto t = h.signUp(email);
             {
                 auto tx = h.db().write();
                 // Renaming a table underneath a valid session makes the next account request fail
                 // in the store; the client gets only a generic code.
                 tx.conn().exec("ALTER TABLE businesses RENAME TO gone");
                 tx.commit();
             }
             auto a = h.get("/api/account", t.access);
             EXPECT_EQ(a.status, 500);
             EXPECT_EQ(a.body, "{\"code\":\"INTERNAL_ERROR\"}");
             return std::vector<std::string>{email, t.access, t.refresh};
         },
         " error service: GET /api/account failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        LogCapture log;
        auto secrets = c.fail(h);
        auto text = log.text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        for (const auto& secret : secrets) {
            // find with an empty string returns 0, so an empty secret would always fail the search
            // below; this assert makes that failure name its cause.
            ASSERT_FALSE(secret.empty());
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
        }
        // The address's local part alone is searched too, so a shortened or altered form of the
        // address is also caught.
        EXPECT_EQ(text.find("rahasia"), std::string::npos) << text;
    }
}

} // namespace
} // namespace korvila::server::test
