#pragma once
// An in-memory SecureStore for tests and tools. setFailing(true) makes every call throw
// SecureStoreError, the way an unreachable credential store does, so callers' failure paths can
// be exercised without a real store. setLocked(true) plays a locked store whose unlock was
// refused: read() answers "not found" for every key, holdsNoEntry() is false, and write() and
// remove() still reach the entries (the worst case for a caller that trusts "not found").

#include "platform/SecureStore.h"

#include <QMap>

namespace korvila {

class MemorySecureStore : public SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<bool> holdsNoEntry(QString key) override;

    void setFailing(bool failing) { m_failing = failing; }
    void setLocked(bool locked) { m_locked = locked; }
    bool failing() const { return m_failing; }

    // Synchronous views for test assertions; they ignore the failure switch.
    std::optional<QString> peek(const QString& key) const;
    QStringList keys() const { return m_entries.keys(); }
    int callCount() const { return m_calls; }
    int readCount() const { return m_reads; }

private:
    void check(const char* operation);

    QMap<QString, QString> m_entries;
    bool m_failing = false;
    bool m_locked = false;
    int m_calls = 0;
    int m_reads = 0;
};

} // namespace korvila
