#pragma once
// The remembered session of one server: a single entry of the platform's secure store under
// "korvila_session_v1_" + the SHA-256 (lower-case hex) of the server's base address, so every
// server keeps its own record. Store failures surface as errors of these calls.

#include "platform/SecureStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace korvila {

class SecureAccountSessionStore
{
public:
    // `baseAddress` is the server address resolved against "/" in its normal text form.
    SecureAccountSessionStore(std::shared_ptr<SecureStore> store, const QString& baseAddress);

    // The key this server's record lives under.
    static QString keyFor(const QString& baseAddress);
    const QString& key() const { return key_; }

    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<> write(QString text);
    // `delete` is a C++ keyword, hence the name.
    QCoro::Task<> remove();

private:
    std::shared_ptr<SecureStore> store_;
    QString key_;
};

} // namespace korvila
