#pragma once
// An account gateway in memory: each operation answers the profile set here or fails with the
// code scripted for it, and may be held on a gate; calls and closing are counted.

#include "account/AccountFailure.h"
#include "account/AccountGateway.h"
#include "testing/Gate.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <map>
#include <optional>
#include <string>

namespace korvila::test {

class FakeGateway : public AccountGateway
{
public:
    std::optional<AccountProfile> profile;       // what sign-in, setup, account and restore give
    bool restores = false;                       // restore gives the profile
    std::map<std::string, std::string> failures; // operation → code
    QPointer<Gate> hold;                         // every call waits here when set
    std::map<std::string, int> calls;
    bool closed = false;

    QCoro::Task<std::optional<AccountProfile>> restore() override
    {
        auto waiting = enter("restore");
        co_await std::move(waiting);
        co_return restores ? profile : std::nullopt;
    }
    QCoro::Task<AccountProfile> signIn(QString, QString, bool) override
    {
        auto waiting = enter("signIn");
        co_await std::move(waiting);
        co_return profiled();
    }
    QCoro::Task<> registerAccount(QString, QString) override { return enter("register"); }
    QCoro::Task<> resend(QString) override { return enter("resend"); }
    QCoro::Task<> verify(QString) override { return enter("verify"); }
    QCoro::Task<> forgot(QString) override { return enter("forgot"); }
    QCoro::Task<> reset(QString, QString, QString) override { return enter("reset"); }
    QCoro::Task<AccountProfile> setup(QString) override
    {
        auto waiting = enter("setup");
        co_await std::move(waiting);
        co_return profiled();
    }
    QCoro::Task<AccountProfile> account() override
    {
        auto waiting = enter("account");
        co_await std::move(waiting);
        co_return profiled();
    }
    QCoro::Task<> signOut() override { return enter("signOut"); }
    void close() override { closed = true; }

private:
    AccountProfile profiled() const
    {
        if (!profile) {
            throw AccountFailure("INVALID_SERVER_RESPONSE");
        }
        return *profile;
    }

    QCoro::Task<> enter(std::string operation)
    {
        ++calls[operation];
        if (hold) {
            co_await qCoro(hold.data(), &Gate::opened);
        }
        if (const auto it = failures.find(operation); it != failures.end()) {
            throw AccountFailure(it->second);
        }
    }
};

} // namespace korvila::test
