#pragma once
// An in-memory SecureStore for tests and tools. setFailing(true) makes every call throw
// SecureStoreError, the way an unreachable credential store does, so callers' failure paths can
// be exercised without a real store.

#include "platform/SecureStore.h"

#include <QMap>

namespace korvila {

class MemorySecureStore : public SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    void setFailing(bool failing) { m_failing = failing; }
    bool failing() const { return m_failing; }

    // Synchronous views for test assertions; they ignore the failure switch.
    std::optional<QString> peek(const QString& key) const;
    QStringList keys() const { return m_entries.keys(); }
    int callCount() const { return m_calls; }

private:
    void check(const char* operation);

    QMap<QString, QString> m_entries;
    bool m_failing = false;
    int m_calls = 0;
};

} // namespace korvila
