#pragma once
// Start-up without widgets: reads the configured server address from the secure store, builds the
// account gateway for it, builds the auth controller with the five factories that tie it to the
// rest of the system (server change, reading and writing the security-review flag, device
// enrollment, ledger session), and lets the controller restore a remembered session. The window
// layer wraps this object: it shows a progress indicator until load() has given the controller,
// and disposes this object when the window goes.
//
// Secure-store entries owned here:
//   "korvila_server_v1"                                   the server address exactly as set
//   "korvila_security_review_v1_" + E(server) + "_" + E(lower-case e-mail)
//                                                         "required" while a review is pending
// where E is percent-encoding as a URI component (letters, digits and - _ . ! ~ * ' ( ) stay).

#include "account/AccountClient.h"
#include "platform/DataProtector.h"
#include "platform/SecureStore.h"
#include "shell/AuthController.h"

#include "json/Failure.h"
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>

namespace korvila {

namespace startupCodes {
// The start-up was disposed (its window closed) while it loaded.
inline constexpr std::string_view APP_CLOSED = "APP_CLOSED";
} // namespace startupCodes

class StartupFailure : public Failure
{
public:
    using Failure::Failure;
};

// The account service's default address, a build setting.
QString defaultServerAddress();

struct StartupOptions
{
    // The platform's secure store (the keychain store in the product).
    std::shared_ptr<SecureStore> store;
    QString defaultServer = defaultServerAddress();
    // The application-support directory for the device key store; empty: the platform's.
    QString supportDirectory;
    // The data protection of device key files; null: the platform's, over `store`.
    std::shared_ptr<DataProtector> protector;
    AccountClient::Options clientOptions;
};

class KorvilaStartup : public QObject
{
    Q_OBJECT

public:
    static inline const QString serverKey = QStringLiteral("korvila_server_v1");
    static inline const QString storageMessage = QStringLiteral(
        "Penyimpanan aman perangkat belum dapat dibuka. Coba tutup dan buka kembali aplikasi.");
    static inline const QString addressMessage =
        QStringLiteral("Gunakan alamat HTTPS. Untuk PC ini, HTTP hanya diperbolehkan ke localhost.");

    explicit KorvilaStartup(StartupOptions options, QObject* parent = nullptr);
    ~KorvilaStartup() override;

    // Builds the controller and waits for its initialize(); fails with StartupFailure "APP_CLOSED" when this
    // start-up was disposed meanwhile. Call once.
    QCoro::Task<AuthController*> load();
    // The controller once load() built it; null before.
    AuthController* controller() const { return controller_; }
    // Disposes the controller, if one was built.
    void dispose();
    bool disposed() const { return disposed_; }

    // The factories handed to the controller (exposed for tests of each one).
    AuthFactories factories() const;

    // "korvila_security_review_v1_" + E(server) + "_" + E(lower-case e-mail).
    static QString reviewKey(const QString& server, const QString& email);
    // Percent-encoding as a URI component, upper-case hexadecimal escapes of the UTF-8 bytes.
    static QString encodeComponent(const QString& text);

Q_SIGNALS:
    // The controller exists and its initialize() has finished.
    void ready();

private:
    StartupOptions options_;
    QPointer<AuthController> controller_;
    bool disposed_ = false;
    bool started_ = false;
};

} // namespace korvila
