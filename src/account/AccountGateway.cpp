/*
 * Implements the account gateways and the factory that picks one for a server address.
 * NativeAccountGateway forwards each action unchanged to a shared AccountClient, so the client's
 * failure codes, generations and remembered-session handling reach the auth controller as they
 * are. UnconfiguredGateway is used when no address is set: account actions fail with
 * "INVALID_SERVER_ADDRESS" through their tasks, while restore and sign-out succeed without effect.
 * gatewayFor checks the address twice, once as a strict URL and once in the client's constructor.
 */
#include "account/AccountGateway.h"

namespace korvila {

namespace {

// Marked noreturn, so the co_return after each call is never reached; it is there only so that the
// calling function is a coroutine.
[[noreturn]] void unconfigured()
{
    throw AccountFailure(accountCodes::INVALID_SERVER_ADDRESS);
}

} // namespace

// baseAddress_ is read through client_, which works only because client_ is declared, and so
// initialized, before it; the base text is taken once here.
NativeAccountGateway::NativeAccountGateway(std::shared_ptr<AccountClient> client)
    : client_(std::move(client)), baseAddress_(client_->baseAddress())
{
}

// Each forwarder keeps the client alive for the length of the call.
QCoro::Task<std::optional<AccountProfile>> NativeAccountGateway::restore()
{
    // A local copy rather than client_, so the awaited task never depends on the gateway object
    // itself staying alive.
    const auto client = client_;
    auto pending = client->restoreSession();
    co_return co_await std::move(pending);
}

QCoro::Task<AccountProfile> NativeAccountGateway::signIn(QString email, QString password, bool remember)
{
    const auto client = client_;
    auto pending = client->signIn(std::move(email), std::move(password), remember);
    co_return co_await std::move(pending);
}

QCoro::Task<> NativeAccountGateway::registerAccount(QString email, QString password)
{
    const auto client = client_;
    auto pending = client->registerAccount(std::move(email), std::move(password));
    co_await std::move(pending);
}

QCoro::Task<> NativeAccountGateway::resend(QString email)
{
    const auto client = client_;
    auto pending = client->resendConfirmation(std::move(email));
    co_await std::move(pending);
}

QCoro::Task<> NativeAccountGateway::verify(QString code)
{
    const auto client = client_;
    auto pending = client->confirmEmailCode(std::move(code));
    co_await std::move(pending);
}

QCoro::Task<> NativeAccountGateway::forgot(QString email)
{
    const auto client = client_;
    auto pending = client->forgotPassword(std::move(email));
    co_await std::move(pending);
}

QCoro::Task<> NativeAccountGateway::reset(QString email, QString code, QString newPassword)
{
    const auto client = client_;
    auto pending = client->resetPassword(std::move(email), std::move(code), std::move(newPassword));
    co_await std::move(pending);
}

QCoro::Task<AccountProfile> NativeAccountGateway::setup(QString name)
{
    const auto client = client_;
    auto pending = client->setupBusiness(std::move(name));
    co_return co_await std::move(pending);
}

QCoro::Task<AccountProfile> NativeAccountGateway::account()
{
    const auto client = client_;
    auto pending = client->account();
    co_return co_await std::move(pending);
}

QCoro::Task<> NativeAccountGateway::signOut()
{
    const auto client = client_;
    auto pending = client->signOutAll();
    co_await std::move(pending);
}

// Not a coroutine: it ends the client at once for every holder of it, including remotes built over
// this gateway, and aborts its open exchanges.
void NativeAccountGateway::close()
{
    client_->close();
}

QCoro::Task<std::optional<AccountProfile>> UnconfiguredGateway::restore()
{
    co_return std::nullopt;
}

QCoro::Task<AccountProfile> UnconfiguredGateway::signIn(QString, QString, bool)
{
    // Thrown inside the coroutine, so callers see the failure when they await the task, not when
    // they call.
    unconfigured();
    co_return AccountProfile(QString(), std::nullopt);
}

QCoro::Task<> UnconfiguredGateway::registerAccount(QString, QString)
{
    unconfigured();
    co_return;
}

QCoro::Task<> UnconfiguredGateway::resend(QString)
{
    unconfigured();
    co_return;
}

QCoro::Task<> UnconfiguredGateway::verify(QString)
{
    unconfigured();
    co_return;
}

QCoro::Task<> UnconfiguredGateway::forgot(QString)
{
    unconfigured();
    co_return;
}

QCoro::Task<> UnconfiguredGateway::reset(QString, QString, QString)
{
    unconfigured();
    co_return;
}

QCoro::Task<AccountProfile> UnconfiguredGateway::setup(QString)
{
    unconfigured();
    co_return AccountProfile(QString(), std::nullopt);
}

QCoro::Task<AccountProfile> UnconfiguredGateway::account()
{
    unconfigured();
    co_return AccountProfile(QString(), std::nullopt);
}

QCoro::Task<> UnconfiguredGateway::signOut()
{
    // There is nothing to end without a server, so sign-out always succeeds.
    co_return;
}

std::shared_ptr<AccountGateway> gatewayFor(const QString& address, std::shared_ptr<SecureStore> store,
                                           AccountClient::Options options)
{
    if (address.isEmpty()) {
        return std::make_shared<UnconfiguredGateway>();
    }
    // StrictMode refuses text that Qt would otherwise repair; an invalid URL fails before any
    // store or client is built.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        throw AccountFailure(accountCodes::INVALID_SERVER_ADDRESS);
    }
    auto sessionStore =
        std::make_shared<SecureAccountSessionStore>(std::move(store), AccountClient::baseText(url));
    // The client gets the original text and runs its own endpoint check, which can still fail with
    // "INVALID_SERVER_ADDRESS", e.g. for plain HTTP to another machine.
    auto client = std::make_shared<AccountClient>(address, std::move(sessionStore), std::move(options));
    return std::make_shared<NativeAccountGateway>(std::move(client));
}

} // namespace korvila
