#pragma once
// How often the workspace reloads the ledger on its own, kept per device, server and business in
// the secure store. The timers live in the workspace; this is the value, its labels and its store.

#include "platform/SecureStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <array>
#include <memory>
#include <optional>

namespace korvila {

enum class SyncInterval
{
    manual,
    seconds30,
    minute1,
    minutes5
};

// The members in the order they are offered.
inline constexpr std::array<SyncInterval, 4> syncIntervals = {SyncInterval::manual, SyncInterval::seconds30,
                                                              SyncInterval::minute1, SyncInterval::minutes5};

// The length in seconds; manual has none (no timer).
std::optional<int> syncSeconds(SyncInterval interval);
// "Manual", "Setiap 30 detik", "Setiap 1 menit", "Setiap 5 menit".
QString syncLabel(SyncInterval interval);
// The number stored for the member: its seconds; manual stores 0, which no other member uses.
int storedSeconds(SyncInterval interval);
// The first member whose stored number, written in decimal, equals the text exactly; manual when
// none does (also for a missing entry).
SyncInterval parseSyncInterval(const std::optional<QString>& text);

class SecureSyncPreferences
{
public:
    // The key is "korvila_sync_v1_" + SHA-256 hex of "<server address>|<business id>", so it
    // names neither value.
    SecureSyncPreferences(std::shared_ptr<SecureStore> store, const QString& serverAddress,
                          const QString& businessId);

    const QString& key() const { return key_; }
    // The stored interval; failures of the store reach the caller as SecureStoreFailure.
    QCoro::Task<SyncInterval> load();
    QCoro::Task<> save(SyncInterval interval);

private:
    std::shared_ptr<SecureStore> store_;
    QString key_;
};

} // namespace korvila
