#pragma once
// An in-memory SecureStore for tests and tools. setFailing(true) makes every call throw
// SecureStoreFailure, the way an unreachable credential store does, so callers' failure paths can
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

    void setFailing(bool failing) { failing_ = failing; }
    void setLocked(bool locked) { locked_ = locked; }
    bool failing() const { return failing_; }

    // Synchronous views for test assertions; they ignore the failure switch.
    std::optional<QString> peek(const QString& key) const;
    QStringList keys() const { return entries_.keys(); }
    int callCount() const { return calls_; }
    int readCount() const { return reads_; }

private:
    void check();

    QMap<QString, QString> entries_;
    bool failing_ = false;
    bool locked_ = false;
    int calls_ = 0;
    int reads_ = 0;
};

} // namespace korvila
