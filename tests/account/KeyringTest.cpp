// The remembered session in a real Secret Service (run inside scripts/with-keyring.sh), with the
// client talking to a scripted peer.

#include "AccountTestSupport.h"
#include "platform/KeychainSecureStore.h"

using namespace korvila;
using namespace korvila::test;

namespace {

// Checks that signing in with remember set stores the session in the system keychain under the key
// derived from the peer's base address, that a fresh client restores it without a password, and
// that signing out of all sessions erases it. The scripted peer answers the login and account
// paths with fixed tokens and a profile, and 204 for anything else, so the stored record's access
// and refresh values can be matched exactly.
TEST(AccountKeyring, RememberedSessionLivesInTheSecretService)
{
    ensureCoreApplication();
    TestPeer peer([](const PeerRequest& request) {
        if (request.path == "/auth/login") {
            return PeerReply::json(200, tokenBody("access-1", "refresh-1"));
        }
        if (request.path == "/api/account") {
            return PeerReply::json(200, profileBody());
        }
        return PeerReply::json(204, {});
    });
    // The trailing slash matters: the store is built with this base, its key comes from it, and
    // the record's server field is compared against it.
    const QString base = peer.address() + "/";
    auto keychain = std::make_shared<KeychainSecureStore>();
    auto newClient = [&] {
        return std::make_unique<AccountClient>(peer.address(),
                                               std::make_shared<SecureAccountSessionStore>(keychain, base));
    };
    const QString key = SecureAccountSessionStore::keyFor(base);

    run(newClient()->signIn("owner@example.test", "secret", true));
    const auto stored = run(keychain->read(key));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(
        stored->startsWith(R"({"v":1,"server":")" + base + R"(","access":"access-1","refresh":"refresh-1")"));

    // A later start finds it without a password.
    auto restarted = newClient();
    const auto profile = run(restarted->restoreSession());
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->email(), "owner@example.test");
    // Only the first sign-in reached /auth/login; the restart restored the profile from the stored
    // tokens alone.
    EXPECT_EQ(peer.count("/auth/login"), 1);

    run(restarted->signOutAll());
    EXPECT_FALSE(run(keychain->read(key)).has_value());
    EXPECT_FALSE(run(newClient()->restoreSession()).has_value());
}

} // namespace
