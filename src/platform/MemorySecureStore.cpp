/*
 * Keeps entries in a QMap and passes each asynchronous call through check(), which counts the call
 * and throws while failing is set. read() and holdsNoEntry() also honour the locked switch, while
 * peek() reads the map directly and ignores both switches.
 */
#include "platform/MemorySecureStore.h"

#include <string>

namespace korvila {

void MemorySecureStore::check(const char* operation)
{
    // Counted before the failure test, so callCount() includes calls that threw.
    ++m_calls;
    if (m_failing) {
        throw SecureStoreError(std::string("memory secure store set to fail: ") + operation);
    }
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    check("read");
    // Only reads that got past check() reach readCount().
    ++m_reads;
    if (m_locked) {
        co_return std::nullopt;
    }
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    check("write");
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    check("remove");
    m_entries.remove(key);
    co_return;
}

QCoro::Task<bool> MemorySecureStore::holdsNoEntry(QString key)
{
    check("holdsNoEntry");
    co_return !m_locked && !m_entries.contains(key);
}

std::optional<QString> MemorySecureStore::peek(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace korvila
