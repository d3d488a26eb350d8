// Headless start-up: the configured server and its gateway, the start-up messages, the connect
// factory and the security-review key.

#include "shell/KorvilaStartup.h"
#include "support/RunTask.h"
#include "testing/MemorySecureStore.h"

#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

// Holds the startup object next to the controller its load returned, because each case calls
// dispose on the startup and then still asks the controller whether it was disposed.
struct Started
{
    std::unique_ptr<KorvilaStartup> startup;
    AuthController* controller = nullptr;
};

Started start(const std::shared_ptr<MemorySecureStore>& store)
{
    Started s;
    // The options are built in a lambda that is called at once, so the store and the default
    // server are set before the constructor sees them. The default server is what the first-start
    // and unreadable-store cases expect to read back.
    s.startup = std::make_unique<KorvilaStartup>([&] {
        StartupOptions options;
        options.store = store;
        options.defaultServer = QStringLiteral("https://default.korvila.example");
        return options;
    }());
    // runTask drives load to completion, so the controller is already settled on a server and
    // gateway when the test looks at it.
    s.controller = runTask(s.startup->load());
    return s;
}

bool configured(const AuthController& controller)
{
    // True only for a NativeAccountGateway. The cases count any other gateway as a refused or
    // empty address.
    return std::dynamic_pointer_cast<NativeAccountGateway>(controller.gateway()) != nullptr;
}

TEST(StartupTest, TheStoredServerDecidesGatewayAndMessage)
{
    // Called before a startup is built in each test that builds one; the review-key test uses only
    // static functions and skips it.
    ensureCoreApplication();
    struct Case
    {
        const char* name;
        std::optional<QString> stored;
        bool failing;
        QString server;
        bool configured;
        QString message;
    };
    const Case cases[] = {
        {"first start", std::nullopt, false, "https://default.korvila.example", true, ""},
        {"stored address", "http://localhost:8787", false, "http://localhost:8787", true, ""},
        {"stored empty address", "", false, "", false, ""},
        {"address with a path", "https://korvila.example/api", false, "https://korvila.example/api", false,
         KorvilaStartup::addressMessage},
        {"plain HTTP elsewhere", "http://korvila.example", false, "http://korvila.example", false,
         KorvilaStartup::addressMessage},
        {"unreadable store", "https://other.example", true, "https://default.korvila.example", true,
         KorvilaStartup::storageMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<MemorySecureStore>();
        if (c.stored) {
            // The write happens before setFailing, so the value is in the store and only the read
            // during load fails.
            runTask(store->write(KorvilaStartup::serverKey, *c.stored));
        }
        store->setFailing(c.failing);
        Started s = start(store);
        ASSERT_TRUE(s.controller);
        EXPECT_EQ(s.controller->server(), c.server);
        EXPECT_EQ(configured(*s.controller), c.configured);
        // An absent message is compared as an empty string, which matches the rows that expect
        // none.
        EXPECT_EQ(s.controller->message().value_or(QString()), c.message);
        // Every row starts at sign-in, whether or not the gateway is configured.
        EXPECT_EQ(s.controller->stage(), AuthStage::signIn);
        // Disposing the startup must reach the controller it handed out, as the next check shows.
        s.startup->dispose();
        EXPECT_TRUE(s.controller->disposed());
    }
}

TEST(StartupTest, ChangingTheServerStoresOnlyAcceptedAddresses)
{
    ensureCoreApplication();
    auto store = std::make_shared<MemorySecureStore>();
    Started s = start(store);
    // Kept so that each refused address can be shown to leave the gateway object unchanged.
    const auto first = s.controller->gateway();

    struct Case
    {
        QString address;
        QString message;
    };
    // Refused inputs: blanks only, plain HTTP to a host other than the one accepted later, and an
    // HTTPS address with a path. Each one returns false, sets addressMessage, keeps the gateway
    // and writes nothing under serverKey.
    const Case refused[] = {
        {"   ", KorvilaStartup::addressMessage},
        {"http://korvila.example", KorvilaStartup::addressMessage},
        {"https://korvila.example/api", KorvilaStartup::addressMessage},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_FALSE(runTask(s.controller->changeServer(c.address)));
        EXPECT_EQ(s.controller->message(), c.message);
        EXPECT_EQ(s.controller->gateway(), first);
        EXPECT_FALSE(store->peek(KorvilaStartup::serverKey));
    }

    // Blanks around the address are trimmed before it is checked, stored and reported. A new
    // gateway replaces the first one.
    EXPECT_TRUE(runTask(s.controller->changeServer(QStringLiteral(" http://127.0.0.1:9 "))));
    EXPECT_EQ(s.controller->notice(), QStringLiteral("Alamat server disimpan."));
    EXPECT_EQ(s.controller->server(), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(store->peek(KorvilaStartup::serverKey), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_NE(s.controller->gateway(), first);

    // A store that cannot be written keeps the gateway and says so.
    const auto second = s.controller->gateway();
    // The failure is switched on only after a successful change, so this step tests the write path
    // and not the load path.
    store->setFailing(true);
    EXPECT_FALSE(runTask(s.controller->changeServer(QStringLiteral("https://korvila.example"))));
    EXPECT_EQ(s.controller->message(),
              QStringLiteral(
                  "Penyimpanan aman perangkat belum dapat dibuka. Coba tutup dan buka kembali aplikasi."));
    EXPECT_EQ(s.controller->gateway(), second);
}

TEST(StartupTest, TheReviewKeyEncodesServerAndLowerCaseEmail)
{
    // The key is a fixed prefix, the encoded server, an underscore, and the lowercased, encoded
    // email. In the email, '+' becomes %2B and '@' becomes %40, while the dot and the apostrophe
    // stay as they are. In the server, ':' and '/' become %3A and %2F.
    EXPECT_EQ(KorvilaStartup::reviewKey(QStringLiteral("https://a.example:8443"),
                                        QStringLiteral("Ana.O'Neil+x@Example.COM")),
              QStringLiteral(
                  "korvila_security_review_v1_https%3A%2F%2Fa.example%3A8443_ana.o'neil%2Bx%40example.com"));
    // The characters -_.!~*'() pass through unchanged. A space becomes %20, é becomes its two
    // UTF-8 bytes %C3%A9, and '/' and '?' are escaped.
    EXPECT_EQ(KorvilaStartup::encodeComponent(QStringLiteral("-_.!~*'() é/?")),
              QStringLiteral("-_.!~*'()%20%C3%A9%2F%3F"));
}

TEST(StartupTest, FactoriesRefuseAnUnconfiguredGateway)
{
    ensureCoreApplication();
    auto store = std::make_shared<MemorySecureStore>();
    StartupOptions options;
    options.store = store;
    // No defaultServer is set here; only the factories are used, and load is never run.
    KorvilaStartup startup(options);
    const AuthFactories f = startup.factories();
    const auto unconfigured = std::make_shared<UnconfiguredGateway>();
    const QString id = QStringLiteral("3f0c6a52-8d55-4b8e-9a51-0c1f4f3f6d10");
    // Each factory is called once. If a call returns normally, ADD_FAILURE fires; if it throws
    // AccountFailure, the code must be INVALID_SERVER_ADDRESS.
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0) {
                f.enrollment(unconfigured, QString(), id);
            } else {
                // A 32-byte secret and a simple account are enough, because the unconfigured
                // gateway has to be refused before they matter.
                f.session(unconfigured, BusinessAccount(id, QStringLiteral("x"), true), SecretBytes(32), {});
            }
            ADD_FAILURE() << "no failure";
        } catch (const AccountFailure& failure) {
            EXPECT_EQ(failure.code(), "INVALID_SERVER_ADDRESS");
        }
    }
}

} // namespace
