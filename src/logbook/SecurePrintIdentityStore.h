#pragma once
// The print identity of one business on one server, kept in the platform's secure store under
// "korvila_print_v1_" + SHA-256 hex of "<server address>|<business id>", so an identity saved
// for another business or server is never read.

#include "logbook/PrintIdentity.h"
#include "platform/SecureStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace korvila {

class SecurePrintIdentityStore
{
public:
    static constexpr qsizetype maxStoredLength = 8192;

    SecurePrintIdentityStore(std::shared_ptr<SecureStore> store, const QString& serverAddress,
                             const QString& businessId);

    const QString& key() const { return key_; }
    static QString keyFor(const QString& serverAddress, const QString& businessId);

    // The stored identity, or none when nothing is stored. A value longer than 8192 characters
    // (not parsed) or not a valid identity fails with LogbookFailure "PRINT_SETTINGS_UNAVAILABLE";
    // a store that cannot be reached throws SecureStoreFailure.
    QCoro::Task<std::optional<PrintIdentity>> load();
    // Replaces the stored identity. A stored value that cannot be read is never overwritten:
    // it fails with "PRINT_SETTINGS_UNAVAILABLE" and writes nothing.
    QCoro::Task<> save(PrintIdentity identity);

private:
    static PrintIdentity parse(const QString& stored);

    std::shared_ptr<SecureStore> store_;
    QString key_;
};

} // namespace korvila
