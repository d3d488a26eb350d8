// The client against the real service over HTTPS. A throw-away CA is made with the openssl
// command; the server gets a certificate signed by it. Only this test process trusts that CA
// (added to Qt's default TLS configuration, restored afterwards); certificate checks stay on.

#include "ServiceSupport.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace korvila;
using namespace korvila::test;

namespace {

const QString kEmail = QStringLiteral("aman@pangkalan.test");

class TestCa
{
public:
    TestCa()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "korvila-tls-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                "-subj '/CN=Korvila Test CA' -keyout ca.key -out ca.pem");
    }
    ~TestCa() { std::filesystem::remove_all(dir_); }

    // A server certificate signed by the CA for `altName` ("IP:127.0.0.1", "DNS:...") valid for
    // `days` (negative: expired). Returns the path prefix of NAME.pem and NAME.key.
    std::string issue(const std::string& name, const std::string& altName, int days)
    {
        openssl(
            "req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=korvila-test -keyout " +
            name + ".key -out " + name + ".csr");
        std::ofstream(dir_ / (name + ".ext")) << "subjectAltName=" << altName << "\n";
        static int serial = 1;
        openssl("x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -set_serial " +
                std::to_string(++serial) + " -days " + std::to_string(days) + " -extfile " + name +
                ".ext -out " + name + ".pem");
        return (dir_ / name).string();
    }
    QByteArray caPem() const
    {
        std::ifstream in(dir_ / "ca.pem");
        return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    }

private:
    void openssl(const std::string& args)
    {
        auto command = "cd '" + dir_.string() + "' && openssl " + args + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl failed: " + args);
    }
    std::filesystem::path dir_;
};

// Trusts `caPem` in this process while alive.
class TrustedCa
{
public:
    explicit TrustedCa(const QByteArray& caPem) : saved_(QSslConfiguration::defaultConfiguration())
    {
        auto configuration = saved_;
        configuration.addCaCertificates(QSslCertificate::fromData(caPem, QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~TrustedCa() { QSslConfiguration::setDefaultConfiguration(saved_); }

private:
    QSslConfiguration saved_;
};

std::unique_ptr<korvila::testing::ServerProcess> httpsServer(const std::string& cert)
{
    korvila::testing::ServerProcess::Options options;
    options.extraArgs = {"--tls-cert", cert + ".pem", "--tls-key", cert + ".key"};
    return std::make_unique<korvila::testing::ServerProcess>(options);
}

std::unique_ptr<AccountClient> clientFor(const korvila::testing::ServerProcess& server)
{
    const QString base = QString::fromStdString(server.baseUrl());
    AccountClient::Options options;
    options.exchangeLimit = std::chrono::seconds(5);
    return std::make_unique<AccountClient>(
        base, std::make_shared<SecureAccountSessionStore>(std::make_shared<MemorySecureStore>(), base),
        options);
}

TEST(Https, GoodCertificateWrongHostAndExpired)
{
    ensureCoreApplication();
    TestCa ca;
    const auto good = ca.issue("good", "IP:127.0.0.1", 2);
    const auto otherHost = ca.issue("other-host", "DNS:elsewhere.example", 2);
    const auto expired = ca.issue("expired", "IP:127.0.0.1", -1);

    auto server = httpsServer(good);
    ASSERT_TRUE(server->baseUrl().starts_with("https://127.0.0.1:"));
    // Before the test CA is trusted, its certificate is refused like any unknown one.
    EXPECT_EQ(failureOf(clientFor(*server)->registerAccount(kEmail, kPassword)), "SECURE_CONNECTION_FAILED");

    TrustedCa trust(ca.caPem());
    {
        auto client = clientFor(*server);
        run(client->registerAccount(kEmail, kPassword));
        const std::string code = server->latestCode(kEmail.toStdString());
        ASSERT_FALSE(code.empty());
        run(client->confirmEmailCode(QString::fromStdString(code)));
        EXPECT_EQ(run(client->signIn(kEmail, kPassword, false)).email(), kEmail);
    }

    struct Case
    {
        const char* name;
        std::string cert;
    };
    for (const Case& c : {Case{"wrong host name", otherHost}, Case{"expired", expired}}) {
        SCOPED_TRACE(c.name);
        auto refusing = httpsServer(c.cert);
        auto client = clientFor(*refusing);
        EXPECT_EQ(failureOf(client->registerAccount(kEmail, kPassword)), "SECURE_CONNECTION_FAILED");
        EXPECT_EQ(failureOf(client->signIn(kEmail, kPassword, false)), "SECURE_CONNECTION_FAILED");
        EXPECT_EQ(refusing->mailCount(), 0u);
    }
}

// A ledger commit over the quota: the service answers 507 and the client turns it into
// SERVICE_UNAVAILABLE, which keeps the session's commit pending (nothing is lost).
TEST(StorageQuota, ClientSeesServiceUnavailable)
{
    ensureCoreApplication();
    korvila::testing::ServerProcess::Options options;
    options.extraArgs = {"--ledger-quota-kib", "64"};
    korvila::testing::ServerProcess server(options);
    auto client = clientFor(server);
    run(client->registerAccount(kEmail, kPassword));
    run(client->confirmEmailCode(QString::fromStdString(server.latestCode(kEmail.toStdString()))));
    run(client->signIn(kEmail, kPassword, false));
    const AccountProfile profile = run(client->setupBusiness(QStringLiteral("Pangkalan Aman")));
    const QString tenant = profile.business()->id();
    run(client->initializeVaultEnrollment(bundleJson(tenant)));
    EXPECT_EQ(failureOf(client->commitLedger(envelopeJson(tenant, "business-ledger", 1, "document", 70000), 0,
                                             "req-1")),
              "SERVICE_UNAVAILABLE");
    EXPECT_EQ(
        run(client->commitLedger(envelopeJson(tenant, "business-ledger", 1, "document", 64), 0, "req-2"))
            .find("revision")
            ->asInt64(),
        1);
}

} // namespace
