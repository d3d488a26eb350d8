#pragma once
// The signed-in credentials and the signed-in user as the account service describes them.

#include <QString>
#include <chrono>
#include <optional>

namespace korvila {

using AccountInstant = std::chrono::sys_time<std::chrono::microseconds>;

// Bearer credentials of one sign-in. Text form hides everything.
class Tokens
{
public:
    Tokens(QString accessToken, QString refreshToken, AccountInstant expiresAt)
        : accessToken_(std::move(accessToken)), refreshToken_(std::move(refreshToken)), expiresAt_(expiresAt)
    {
    }
    const QString& accessToken() const { return accessToken_; }
    const QString& refreshToken() const { return refreshToken_; }
    AccountInstant expiresAt() const { return expiresAt_; }
    QString toString() const { return QStringLiteral("Tokens(<redacted>)"); }

private:
    QString accessToken_;
    QString refreshToken_;
    AccountInstant expiresAt_;
};

class BusinessAccount
{
public:
    BusinessAccount(QString id, QString name, bool vaultProvisioned)
        : id_(std::move(id)), name_(std::move(name)), vaultProvisioned_(vaultProvisioned)
    {
    }
    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    bool vaultProvisioned() const { return vaultProvisioned_; }
    bool operator==(const BusinessAccount&) const = default;

private:
    QString id_;
    QString name_;
    bool vaultProvisioned_;
};

// The signed-in user; `business` is none until the user has set up a business. The e-mail is
// personal data, so the text form hides it.
class AccountProfile
{
public:
    AccountProfile(QString email, std::optional<BusinessAccount> business)
        : email_(std::move(email)), business_(std::move(business))
    {
    }
    const QString& email() const { return email_; }
    const std::optional<BusinessAccount>& business() const { return business_; }
    QString toString() const { return QStringLiteral("AccountProfile(<redacted>)"); }
    bool operator==(const AccountProfile&) const = default;

private:
    QString email_;
    std::optional<BusinessAccount> business_;
};

} // namespace korvila
