// Sign-in, tokens and sessions, and the attempt limits of sign-in and mail, through the service
// in process.

#include "TestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace korvila::server::test {
namespace {

TEST(Tokens, ExpiryRotationReuseAndRevocation)
{
    Harness h;
    auto first = h.signUp("indah@example.com");
    EXPECT_EQ(h.get("/api/account", first.access).status, 200);
    const std::string badHeaders[] = {"", "Basic abc", "Bearer", "Bearer " + std::string(43, 'A'),
                                      "Bearer " + first.access + "x"};
    for (const auto& header : badHeaders) {
        httplib::Client cli("127.0.0.1", h.port());
        auto res = cli.Get("/api/account", {{"Authorization", header}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401) << header;
    }

    // Access tokens live 3600 s.
    h.clock().advance(3599);
    EXPECT_EQ(h.get("/api/account", first.access).status, 200);
    h.clock().advance(1);
    EXPECT_EQ(h.get("/api/account", first.access).status, 401);

    // Refresh rotates: the new pair works, the old refresh token used again ends the session.
    auto rotated = h.post("/auth/refresh", "{\"refreshToken\":\"" + first.refresh + "\"}");
    ASSERT_EQ(rotated.status, 200) << rotated;
    auto access2 = rotated.str("accessToken");
    auto refresh2 = rotated.str("refreshToken");
    EXPECT_NE(refresh2, first.refresh);
    EXPECT_EQ(h.get("/api/account", access2).status, 200);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + first.refresh + "\"}").status, 403);
    EXPECT_EQ(h.get("/api/account", access2).status, 403);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + refresh2 + "\"}").status, 403);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"unknown\"}").status, 401);

    // Logout-all ends every session of the account, not those of others.
    auto a = h.login("indah@example.com");
    auto b = h.login("indah@example.com");
    auto stranger = h.signUp("joko@example.com");
    EXPECT_EQ(h.post("/api/account/logout-all", "", a.access).status, 200);
    EXPECT_EQ(h.get("/api/account", a.access).status, 403);
    EXPECT_EQ(h.get("/api/account", b.access).status, 403);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + b.refresh + "\"}").status, 403);
    EXPECT_EQ(h.get("/api/account", stranger.access).status, 200);
    h.login("indah@example.com");

    // Refresh tokens expire too.
    h.clock().advance(refreshTokenSeconds);
    EXPECT_EQ(h.post("/auth/refresh", "{\"refreshToken\":\"" + stranger.refresh + "\"}").status, 401);
}

TEST(Tokens, SignInRehashesWhenTheCostRose)
{
    Harness h;
    h.signUp("kiki@example.com");
    auto stored = [&] {
        auto tx = h.db().read();
        auto st = tx.prepare("SELECT password_hash FROM accounts");
        st.step();
        return st.text(0);
    };
    EXPECT_TRUE(stored().starts_with("$argon2id$v=19$m=64,t=1,p=1$"));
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
    EXPECT_EQ(signInFrom(h, "203.0.113.9", strongPassword).status, 429);
    EXPECT_EQ(signInFrom(h, "198.51.100.4", strongPassword).status, 200);

    // Over HTTP the refusal carries Retry-After (and an unknown address is refused alike).
    for (const char* email : {"lina@example.com", "nobody@example.com"}) {
        for (int i = 0; i < 5; ++i)
            h.post("/auth/login", Harness::credentials(email, wrong));
        auto refused = h.post("/auth/login", Harness::credentials(email, wrong));
        EXPECT_EQ(refused.status, 429) << email;
        EXPECT_EQ(refused.retryAfter, "1") << email;
    }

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
    for (int i = 0; i < 200; ++i) {
        auto r = signInFrom(h, "203.0.113." + std::to_string(i), "wrong password here");
        evaluated += r.status == 401;
        longest = std::max(longest, r.retryAfter);
        h.clock().advance(1);
    }
    // 200 s of guessing from 200 addresses: twenty free, then at most one per delay.
    EXPECT_LE(evaluated, 20 + 10);
    EXPECT_GE(evaluated, 20);
    EXPECT_LE(longest, 60);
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

} // namespace
} // namespace korvila::server::test
