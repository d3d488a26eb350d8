/*
 * Maps one server's base address to a single secure-store key and forwards read, write and remove
 * of the session text to the shared store under that key. The key is computed once, in the
 * constructor, so every call on one object touches the same entry, and each call awaits the
 * store's own task.
 */
#include "account/SecureAccountSessionStore.h"

#include <QCryptographicHash>

namespace korvila {

SecureAccountSessionStore::SecureAccountSessionStore(std::shared_ptr<SecureStore> store,
                                                     const QString& baseAddress)
    : store_(std::move(store)), key_(keyFor(baseAddress))
{
}

QString SecureAccountSessionStore::keyFor(const QString& baseAddress)
{
    // Hashing gives a key of fixed shape, 64 lower-case hex characters, whatever the address
    // contains, and equal addresses always give equal keys.
    const auto digest = QCryptographicHash::hash(baseAddress.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("korvila_session_v1_") + QString::fromLatin1(digest.toHex());
}

QCoro::Task<std::optional<QString>> SecureAccountSessionStore::read()
{
    // Copies keep the store and key alive even if this object goes away while waiting.
    auto store = store_;
    auto reading = store->read(key_);
    co_return co_await std::move(reading);
}

QCoro::Task<> SecureAccountSessionStore::write(QString text)
{
    auto store = store_;
    auto writing = store->write(key_, std::move(text));
    co_await std::move(writing);
}

QCoro::Task<> SecureAccountSessionStore::remove()
{
    auto store = store_;
    auto removing = store->remove(key_);
    co_await std::move(removing);
}

} // namespace korvila
