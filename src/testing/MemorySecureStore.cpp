/*
 * Implements the test store over a single QMap. Each async call first passes through check(),
 * which counts the call and throws when failing is set, and only then acts on the map.
 */
#include "testing/MemorySecureStore.h"

namespace korvila {

void MemorySecureStore::check()
{
    ++calls_;
    if (failing_) {
        throw SecureStoreFailure();
    }
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    check();
    ++reads_;
    // A locked store reports every key as absent, including keys it holds. Reads are counted only
    // after check() passes, so a read that throws raises callCount but not readCount.
    if (locked_) {
        co_return std::nullopt;
    }
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd()) {
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    check();
    entries_.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    check();
    entries_.remove(key);
    co_return;
}

QCoro::Task<bool> MemorySecureStore::holdsNoEntry(QString key)
{
    check();
    co_return !locked_ && !entries_.contains(key);
}

// peek bypasses check(), so it neither counts as a call nor throws.
std::optional<QString> MemorySecureStore::peek(const QString& key) const
{
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace korvila
