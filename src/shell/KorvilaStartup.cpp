/*
 * Starts up the program without widgets. load() reads the stored server address, builds a gateway
 * for it and creates an AuthController. The controller is given the factories from factories();
 * load() then awaits the controller's initialize(). The free functions in the anonymous namespace
 * are the coroutine bodies behind those factories. factories() copies the option fields into
 * capturing lambdas that forward to them. load() may run only once and checks for disposal after
 * each await. dispose() is idempotent and passes disposal on to the controller when one exists.
 */
#include "shell/KorvilaStartup.h"

#include "account/AccountFailure.h"
#include "account/AccountGateway.h"
#include "platform/Logging.h"
#include "session/LedgerRemote.h"
#include "shell/AccountEnrollmentRemote.h"
#include "vault/DeviceKeyStore.h"

#include <QUrl>

namespace korvila {

namespace {

using GatewayPtr = std::shared_ptr<AccountGateway>;

// The factories are plain functions with every input as a parameter (coroutine lambdas capture
// nothing); non-coroutine lambdas bind the start-up's options to them. Tasks are built before
// they are awaited: g++ 12 mishandles temporaries inside co_await.

QCoro::Task<GatewayPtr> connectServer(QString address, std::shared_ptr<SecureStore> store,
                                      AccountClient::Options clientOptions)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        throw AccountFailure(accountCodes::INVALID_SERVER_ADDRESS);
    }
    // The gateway is built before anything is written, so an address that gatewayFor rejects by
    // throwing is never stored.
    GatewayPtr gateway = gatewayFor(trimmed, store, clientOptions);
    bool stored = true;
    try {
        auto writing = store->write(KorvilaStartup::serverKey, trimmed);
        co_await std::move(writing);
    } catch (...) {
        // Any failure of the store is the account layer's storage failure for the screen.
        qCWarning(logShell) << "server address not stored:" << loggedCode().c_str();
        stored = false;
    }
    // On a store failure the freshly built gateway is closed before the failure is thrown, so the
    // caller is not left with an open gateway it never received.
    if (!stored) {
        gateway->close();
        throw AccountFailure(accountCodes::SECURE_STORAGE_UNAVAILABLE);
    }
    co_return gateway;
}

QCoro::Task<std::optional<bool>> readReviewFlag(QString server, QString email,
                                                std::shared_ptr<SecureStore> store)
{
    auto reading = store->read(KorvilaStartup::reviewKey(server, email));
    const std::optional<QString> value = co_await std::move(reading);
    // A missing entry is nullopt, which compares unequal, so absent and any value other than
    // "required" both yield false; this task never returns nullopt.
    co_return value == QStringLiteral("required");
}

QCoro::Task<> writeReviewFlag(QString server, QString email, bool required,
                              std::shared_ptr<SecureStore> store)
{
    const QString key = KorvilaStartup::reviewKey(server, email);
    // Clearing removes the entry instead of writing another value; readReviewFlag reads a missing
    // entry as false.
    if (required) {
        auto writing = store->write(key, QStringLiteral("required"));
        co_await std::move(writing);
    } else {
        auto removing = store->remove(key);
        co_await std::move(removing);
    }
}

std::shared_ptr<NativeAccountGateway> nativeGateway(const GatewayPtr& gateway)
{
    // Both the enrollment and the session factories need the client and base address of the native
    // type. Any other gateway is reported as an invalid server address.
    auto native = std::dynamic_pointer_cast<NativeAccountGateway>(gateway);
    if (!native) {
        throw AccountFailure(accountCodes::INVALID_SERVER_ADDRESS);
    }
    return native;
}

} // namespace

QString defaultServerAddress()
{
    return QStringLiteral(KORVILA_DEFAULT_SERVER);
}

KorvilaStartup::KorvilaStartup(StartupOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
    // Done at construction so that factories() hands the platform's protector over the store to
    // device key stores whenever none was given.
    if (!options_.protector) {
        options_.protector = platformDataProtector(options_.store);
    }
}

KorvilaStartup::~KorvilaStartup()
{
    dispose();
}

QString KorvilaStartup::encodeComponent(const QString& text)
{
    // Unreserved characters of a URI (letters, digits, - . _ ~) stay anyway; ! * ' ( ) also stay.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString KorvilaStartup::reviewKey(const QString& server, const QString& email)
{
    return QStringLiteral("korvila_security_review_v1_") + encodeComponent(server) + QLatin1Char('_') +
           encodeComponent(email.toLower());
}

AuthFactories KorvilaStartup::factories() const
{
    // The fields are copied out so that the lambdas hold their own values and shared pointers
    // rather than a pointer to this object.
    const std::shared_ptr<SecureStore> store = options_.store;
    const std::shared_ptr<DataProtector> protector = options_.protector;
    const QString supportDirectory = options_.supportDirectory;
    const AccountClient::Options clientOptions = options_.clientOptions;

    AuthFactories f;
    f.connect = [store, clientOptions](QString address) {
        return connectServer(address, store, clientOptions);
    };
    f.readReviewFlag = [store](QString server, QString email) {
        return readReviewFlag(server, email, store);
    };
    f.writeReviewFlag = [store](QString server, QString email, bool required) {
        return writeReviewFlag(server, email, required, store);
    };
    f.enrollment = [protector, supportDirectory](const GatewayPtr& gateway, const QString& server,
                                                 const QString& businessId) {
        const auto native = nativeGateway(gateway);
        // An empty support directory selects the overload without a directory.
        auto keys = supportDirectory.isEmpty()
                        ? openDeviceKeyStore(server, businessId, protector)
                        : openDeviceKeyStore(server, businessId, protector, supportDirectory);
        return makeDeviceEnrollment(std::make_shared<AccountEnrollmentRemote>(native->client()),
                                    std::move(keys), businessId.toStdString());
    };
    f.session = [](const GatewayPtr& gateway, const BusinessAccount& business, const SecretBytes& key,
                   LedgerSession::AccessLost onLost) {
        const auto native = nativeGateway(gateway);
        auto remote = std::make_shared<NativeLedgerRemote>(native->client(), business.id());
        return makeLedgerSession(business, key, std::move(onLost), std::move(remote), native->baseAddress(),
                                 business.id());
    };
    return f;
}

QCoro::Task<AuthController*> KorvilaStartup::load()
{
    // started_ is set before the first await, so a second call throws even while the first load is
    // still suspended.
    if (started_) {
        throw std::logic_error("start-up loads once");
    }
    started_ = true;
    QPointer<KorvilaStartup> self(this);
    const std::shared_ptr<SecureStore> store = options_.store;
    const QString defaultServer = options_.defaultServer;
    const AccountClient::Options clientOptions = options_.clientOptions;

    // 1. The configured server; an unreadable store starts against the default with a message.
    std::optional<QString> message;
    // With no stored entry the default server is used, and no message is set.
    QString server = defaultServer;
    try {
        auto reading = store->read(serverKey);
        const std::optional<QString> stored = co_await std::move(reading);
        if (stored) {
            server = *stored;
        }
    } catch (...) {
        // An unreadable store starts against the default server, saying so.
        qCWarning(logShell) << "server address unreadable:" << loggedCode().c_str();
        message = storageMessage;
    }

    // 2. Its gateway; a refused address starts unconfigured.
    GatewayPtr gateway;
    try {
        gateway = gatewayFor(server, store, clientOptions);
    } catch (const AccountFailure& failure) {
        qCWarning(logShell) << "stored server address refused:" << failure.code().c_str();
        gateway = std::make_shared<UnconfiguredGateway>();
        message = addressMessage;
    }

    // 3. The window went while the store was read.
    if (!self || disposed_) {
        gateway->close();
        throw StartupFailure(startupCodes::APP_CLOSED);
    }

    // 4.-5. The controller, kept for disposal, restores a remembered session.
    auto* controller = new AuthController(gateway, server, factories(), this);
    // The controller is recorded before initialize() is awaited, so a dispose() during
    // initialization reaches it.
    controller_ = controller;
    auto initializing = controller->initialize();
    co_await std::move(initializing);
    // The gateway is not closed here: the controller was given it, and dispose() has already been
    // forwarded to the controller.
    if (!self || disposed_) {
        throw StartupFailure(startupCodes::APP_CLOSED);
    }

    // 6. Start-up's own message replaces what initialize left.
    if (message) {
        controller->setMessage(message);
    }
    Q_EMIT ready();
    co_return controller;
}

void KorvilaStartup::dispose()
{
    // Both the destructor and the bootstrap's destructor call this; the flag makes the second call
    // do nothing.
    if (disposed_) {
        return;
    }
    disposed_ = true;
    if (controller_) {
        controller_->dispose();
    }
}

} // namespace korvila
