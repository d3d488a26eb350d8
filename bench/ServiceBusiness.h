/*
 * Drives one account client through registration, email confirmation, sign-in, business setup and
 * vault enrollment on a server process. It returns the client, the business id and account, and
 * the enrolled data key together in a ServiceBusiness. Each step blocks through awaitTask before
 * the next starts.
 */
#pragma once
// A business with a provisioned vault on a real account service, for the benchmarks that save
// through the ledger session: registered, verified, signed in, set up, its data key enrolled.
#include "account/AccountClient.h"
#include "account/SecureAccountSessionStore.h"
#include "support/RunTask.h"
#include "support/ServerProcess.h"
#include "testing/MemorySecureStore.h"
#include "vault/EnrollmentBundle.h"
#include "vault/VaultCipher.h"

#include <chrono>
#include <memory>
#include <optional>

namespace korvila::bench {

struct ServiceBusiness
{
    std::shared_ptr<AccountClient> client;
    SecretBytes key;
    QString businessId;
    // Optional because the struct is built empty and only filled once setup has returned the
    // profile.
    std::optional<BusinessAccount> account;
};

template <typename T> T awaitTask(QCoro::Task<T> task)
{
    return korvila::test::runTask(std::move(task), std::chrono::seconds(120));
}

inline ServiceBusiness registerBusiness(korvila::testing::ServerProcess& server, const QString& email)
{
    korvila::test::ensureCoreApplication();
    const QString base = QString::fromStdString(server.baseUrl());
    ServiceBusiness b;
    auto store = std::make_shared<MemorySecureStore>();
    b.client =
        std::make_shared<AccountClient>(base, std::make_shared<SecureAccountSessionStore>(store, base));
    const QString password = QStringLiteral("kata sandi bangku uji");
    awaitTask(b.client->registerAccount(email, password));
    // The confirmation code is read back from the server for this email, so this step must follow
    // registration.
    awaitTask(b.client->confirmEmailCode(QString::fromStdString(server.latestCode(email.toStdString()))));
    awaitTask(b.client->signIn(email, password, false));
    const AccountProfile profile = awaitTask(b.client->setupBusiness(QStringLiteral("Pangkalan Bangku Uji")));
    b.businessId = profile.business()->id();
    // The draft is bound to the business id from setup, so setup must finish before enrollment.
    const EnrollmentDraft draft = EnrollmentDraft::create(VaultCipher(), b.businessId.toStdString());
    awaitTask(b.client->initializeVaultEnrollment(draft.bundle().toJson()));
    // This key comes from the same draft whose bundle was just enrolled, so it matches what the
    // service holds.
    b.key = draft.dataKey();
    b.account = *profile.business();
    return b;
}

} // namespace korvila::bench
