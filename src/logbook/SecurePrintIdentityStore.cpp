/*
 * Keeps one print identity per server and business in the secure store under a hashed key. load
 * reads and parses the value; save first checks that any existing value parses, and only then
 * overwrites it.
 */
#include "logbook/SecurePrintIdentityStore.h"

#include "logbook/LogbookFailure.h"

#include <QCryptographicHash>

namespace korvila {

SecurePrintIdentityStore::SecurePrintIdentityStore(std::shared_ptr<SecureStore> store,
                                                   const QString& serverAddress, const QString& businessId)
    : store_(std::move(store)), key_(keyFor(serverAddress, businessId))
{
}

QString SecurePrintIdentityStore::keyFor(const QString& serverAddress, const QString& businessId)
{
    // Hashing the joined pair keeps the address and id out of the key name and gives a
    // fixed-length key.
    const QByteArray digest = QCryptographicHash::hash(
        (serverAddress + QLatin1Char('|') + businessId).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("korvila_print_v1_") + QString::fromLatin1(digest.toHex());
}

PrintIdentity SecurePrintIdentityStore::parse(const QString& stored)
{
    // The length is checked before parsing, so oversized values never reach the JSON parser.
    if (stored.size() > maxStoredLength)
        throw LogbookFailure("PRINT_SETTINGS_UNAVAILABLE");
    return PrintIdentity::fromJson(stored.toStdString());
}

QCoro::Task<std::optional<PrintIdentity>> SecurePrintIdentityStore::load()
{
    // The shared pointer is copied to a local so the store stays alive across the await.
    const std::shared_ptr<SecureStore> store = store_;
    const std::optional<QString> stored = co_await store->read(key_);
    if (!stored)
        co_return std::nullopt;
    co_return parse(*stored);
}

QCoro::Task<> SecurePrintIdentityStore::save(PrintIdentity identity)
{
    const std::shared_ptr<SecureStore> store = store_;
    const QString key = key_;
    const std::optional<QString> stored = co_await store->read(key);
    if (stored)
        parse(*stored); // throws for a value we cannot read, so it is kept as it is
    const QString value = QString::fromStdString(identity.toJson());
    co_await store->write(key, value);
}

} // namespace korvila
