#pragma once
// The real account service for the account tests: a korvila-server on an ephemeral loopback
// port, with helpers to create a verified account through the client and to build envelopes and
// bundles of the shape the service checks (their contents are not real ciphertext: the service
// never opens them).

#include "AccountTestSupport.h"
#include "support/ServerProcess.h"

namespace korvila::test {

inline const QString kPassword = QStringLiteral("kata sandi yang panjang sekali");

class ServiceTest : public ::testing::Test
{
protected:
    ServiceTest() { ensureCoreApplication(); }

    QString base() const { return QString::fromStdString(server.baseUrl()); }

    std::unique_ptr<AccountClient> makeClient(std::shared_ptr<MemorySecureStore> memory = {})
    {
        auto sessionStore = std::make_shared<SecureAccountSessionStore>(memory ? memory : store, base());
        AccountClient::Options options;
        options.exchangeLimit = std::chrono::seconds(5);
        options.clock = [this] { return now; };
        return std::make_unique<AccountClient>(base(), sessionStore, options);
    }

    // Registers `email`, confirms it with the code from the development outbox.
    void createAccount(const QString& email)
    {
        auto client = makeClient();
        run(client->registerAccount(email, kPassword));
        const std::string code = server.latestCode(email.toStdString());
        ASSERT_FALSE(code.empty()) << "no verification code in the outbox";
        run(client->confirmEmailCode(QString::fromStdString(code)));
    }

    std::optional<QString> record(const std::shared_ptr<MemorySecureStore>& memory) const
    {
        return memory->peek(SecureAccountSessionStore::keyFor(base()));
    }

    korvila::testing::ServerProcess server;
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    AccountInstant now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
};

// An envelope of the shape the service accepts for (tenant, object, revision, purpose).
inline std::string envelopeJson(const QString& tenant, const char* object, int revision, const char* purpose,
                                int ciphertextChars, char fill = 'A')
{
    return "{\"v\":1,\"suite\":\"AES-256-GCM\",\"tenant_id\":\"" + tenant.toStdString() +
           "\",\"object_id\":\"" + object + "\",\"revision\":" + std::to_string(revision) +
           ",\"key_epoch\":1,\"purpose\":\"" + purpose + "\",\"nonce\":\"" + std::string(16, fill) +
           "\",\"ciphertext\":\"" + std::string(ciphertextChars, fill) + "\",\"tag\":\"" +
           std::string(22, fill) + "\"}";
}

// `fill` must be a base64url character whose low four bits are zero ('A', 'Q', 'g', 'w').
inline std::string bundleJson(const QString& tenant, char fill = 'A')
{
    return "{\"recovery\":" + envelopeJson(tenant, "recovery-data-key", 1, "dataKey", 43, fill) +
           ",\"check\":" + envelopeJson(tenant, "vault-key-check", 1, "document", 64, fill) + "}";
}

} // namespace korvila::test
