#pragma once
// How often the workspace reloads the ledger on its own, and the base's monthly limit of orders
// per NIK, each kept per device, server and business in the secure store (never in the ledger).
// The timers and the warnings live in the workspace; these are the values, labels and stores.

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

// The monthly limit of orders per NIK: none (the default) is off, otherwise 1 … maxNikLimit.
inline constexpr int maxNikLimit = 999;
// The stored text: the limit in decimal, "0" for off.
QString storedNikLimit(std::optional<int> limit);
// A limit from its stored text; a missing entry, "0" and any text that is not a decimal number
// within 1 … maxNikLimit give none (off).
std::optional<int> parseNikLimit(const std::optional<QString>& text);

class SecureNikLimit
{
public:
    // The key is "korvila_nik_limit_v1_" + SHA-256 hex of "<server address>|<business id>".
    SecureNikLimit(std::shared_ptr<SecureStore> store, const QString& serverAddress,
                   const QString& businessId);

    const QString& key() const { return key_; }
    // Failures of the store reach the caller as SecureStoreFailure.
    QCoro::Task<std::optional<int>> load();
    QCoro::Task<> save(std::optional<int> limit);

private:
    std::shared_ptr<SecureStore> store_;
    QString key_;
};

} // namespace korvila
