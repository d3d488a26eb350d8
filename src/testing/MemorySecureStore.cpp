#include "testing/MemorySecureStore.h"

#include <string>

namespace korvila {

void MemorySecureStore::check(const char* operation)
{
    ++calls_;
    if (failing_) {
        throw SecureStoreError(std::string("memory secure store set to fail: ") + operation);
    }
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    check("read");
    ++reads_;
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
    check("write");
    entries_.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    check("remove");
    entries_.remove(key);
    co_return;
}

QCoro::Task<bool> MemorySecureStore::holdsNoEntry(QString key)
{
    check("holdsNoEntry");
    co_return !locked_ && !entries_.contains(key);
}

std::optional<QString> MemorySecureStore::peek(const QString& key) const
{
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace korvila
