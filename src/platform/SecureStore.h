#pragma once
// The platform's secure key-value store: text values under text keys, kept by the operating
// system's credential store (never a plain file). Every call is asynchronous; a store that cannot
// be reached or refuses the call throws SecureStoreFailure from the awaited task.

#include "platform/PlatformCodes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace korvila {

class SecureStore
{
public:
    virtual ~SecureStore() = default;
    // The stored text, or none when the key has no entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting a key that has no entry succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
    // True only when the store is unlocked and positively holds no entry under `key`; false when
    // it holds one or cannot tell. A locked store (its unlock refused or not possible now) may
    // answer read() with "not found" for an entry it does hold, so whoever would create a value
    // that must never replace an existing one asks this first.
    virtual QCoro::Task<bool> holdsNoEntry(QString key) = 0;
};

} // namespace korvila
