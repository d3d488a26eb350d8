#pragma once
// The narrow interface the auth controller uses for account actions. A configured server gives a
// NativeAccountGateway over an AccountClient; no usable address gives the UnconfiguredGateway,
// whose actions fail with "INVALID_SERVER_ADDRESS" (restore yields none, sign-out and close do
// nothing).

#include "account/AccountClient.h"
#include "platform/SecureStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace korvila {

class AccountGateway
{
public:
    virtual ~AccountGateway() = default;

    virtual QCoro::Task<std::optional<AccountProfile>> restore() = 0;
    virtual QCoro::Task<AccountProfile> signIn(QString email, QString password, bool remember) = 0;
    // `register` is reserved in C++, hence the name.
    virtual QCoro::Task<> registerAccount(QString email, QString password) = 0;
    virtual QCoro::Task<> resend(QString email) = 0;
    virtual QCoro::Task<> verify(QString code) = 0;
    virtual QCoro::Task<> forgot(QString email) = 0;
    virtual QCoro::Task<> reset(QString email, QString code, QString newPassword) = 0;
    virtual QCoro::Task<AccountProfile> setup(QString name) = 0;
    virtual QCoro::Task<AccountProfile> account() = 0;
    virtual QCoro::Task<> signOut() = 0;
    virtual void close() = 0;
};

class NativeAccountGateway final : public AccountGateway
{
public:
    explicit NativeAccountGateway(std::shared_ptr<AccountClient> client);

    // The client, shared with the ledger and enrollment remotes built over this gateway.
    const std::shared_ptr<AccountClient>& client() const { return client_; }
    // The server's base address text (resolved against "/").
    const QString& baseAddress() const { return baseAddress_; }

    QCoro::Task<std::optional<AccountProfile>> restore() override;
    QCoro::Task<AccountProfile> signIn(QString email, QString password, bool remember) override;
    QCoro::Task<> registerAccount(QString email, QString password) override;
    QCoro::Task<> resend(QString email) override;
    QCoro::Task<> verify(QString code) override;
    QCoro::Task<> forgot(QString email) override;
    QCoro::Task<> reset(QString email, QString code, QString newPassword) override;
    QCoro::Task<AccountProfile> setup(QString name) override;
    QCoro::Task<AccountProfile> account() override;
    QCoro::Task<> signOut() override;
    void close() override;

private:
    std::shared_ptr<AccountClient> client_;
    QString baseAddress_;
};

class UnconfiguredGateway final : public AccountGateway
{
public:
    QCoro::Task<std::optional<AccountProfile>> restore() override;
    QCoro::Task<AccountProfile> signIn(QString email, QString password, bool remember) override;
    QCoro::Task<> registerAccount(QString email, QString password) override;
    QCoro::Task<> resend(QString email) override;
    QCoro::Task<> verify(QString code) override;
    QCoro::Task<> forgot(QString email) override;
    QCoro::Task<> reset(QString email, QString code, QString newPassword) override;
    QCoro::Task<AccountProfile> setup(QString name) override;
    QCoro::Task<AccountProfile> account() override;
    QCoro::Task<> signOut() override;
    void close() override {}
};

// The gateway for a server address: empty gives the UnconfiguredGateway; an unparsable or
// refused address fails with "INVALID_SERVER_ADDRESS"; otherwise a NativeAccountGateway whose
// client keeps its remembered session in `store` under this server's key.
std::shared_ptr<AccountGateway> gatewayFor(const QString& address, std::shared_ptr<SecureStore> store,
                                           AccountClient::Options options = {});

} // namespace korvila
