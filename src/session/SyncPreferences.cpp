/*
 * Converts sync intervals to seconds, labels and the decimal text kept in the secure store, parses
 * that text back, and reads and writes the interval and the NIK limit under keys derived per
 * server and business. The conversion functions are pure; the two store classes build their key
 * once and pass text to SecureStore, so the parse functions decide what a bad or missing entry
 * means.
 */
#include "session/SyncPreferences.h"

#include <QCryptographicHash>

namespace korvila {

namespace {

// A store key that names neither the server nor the business.
QString preferenceKey(const QString& prefix, const QString& serverAddress, const QString& businessId)
{
    // The 32-byte SHA-256 digest becomes 64 lowercase hex characters after the prefix.
    const QByteArray digest = QCryptographicHash::hash(
        (serverAddress + QLatin1Char('|') + businessId).toUtf8(), QCryptographicHash::Sha256);
    return prefix + QString::fromLatin1(digest.toHex());
}

} // namespace

std::optional<int> syncSeconds(SyncInterval interval)
{
    switch (interval) {
    case SyncInterval::manual:
        return std::nullopt;
    case SyncInterval::seconds30:
        return 30;
    case SyncInterval::minute1:
        return 60;
    case SyncInterval::minutes5:
        return 300;
    }
    // Reached only by a value outside the four enumerators, which gets no timer.
    return std::nullopt;
}

QString syncLabel(SyncInterval interval)
{
    switch (interval) {
    case SyncInterval::manual:
        return QStringLiteral("Manual");
    case SyncInterval::seconds30:
        return QStringLiteral("Setiap 30 detik");
    case SyncInterval::minute1:
        return QStringLiteral("Setiap 1 menit");
    case SyncInterval::minutes5:
        return QStringLiteral("Setiap 5 menit");
    }
    return {};
}

int storedSeconds(SyncInterval interval)
{
    return syncSeconds(interval).value_or(0);
}

SyncInterval parseSyncInterval(const std::optional<QString>& text)
{
    if (text) {
        for (const SyncInterval interval : syncIntervals) {
            // The match is on exact text: "60" gives minute1, but "060" or " 60" matches nothing
            // and falls back to manual.
            if (QString::number(storedSeconds(interval)) == *text) {
                return interval;
            }
        }
    }
    return SyncInterval::manual;
}

SecureSyncPreferences::SecureSyncPreferences(std::shared_ptr<SecureStore> store, const QString& serverAddress,
                                             const QString& businessId)
    : store_(std::move(store)),
      key_(preferenceKey(QStringLiteral("korvila_sync_v1_"), serverAddress, businessId))
{
}

QCoro::Task<SyncInterval> SecureSyncPreferences::load()
{
    // The store pointer is copied so it stays alive while the read is suspended.
    auto store = store_;
    auto reading = store->read(key_);
    const std::optional<QString> text = co_await std::move(reading);
    co_return parseSyncInterval(text);
}

QCoro::Task<> SecureSyncPreferences::save(SyncInterval interval)
{
    auto store = store_;
    auto writing = store->write(key_, QString::number(storedSeconds(interval)));
    co_await std::move(writing);
}

QString storedNikLimit(std::optional<int> limit)
{
    // A missing, zero or negative limit is stored as "0"; values above maxNikLimit are written as
    // they are and give none again on load.
    return QString::number(limit && *limit > 0 ? *limit : 0);
}

std::optional<int> parseNikLimit(const std::optional<QString>& text)
{
    // At most three characters, so toInt cannot overflow and any number above 999 is already
    // rejected here.
    if (!text || text->isEmpty() || text->size() > 3) {
        return std::nullopt;
    }
    for (const QChar c : *text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const int limit = text->toInt();
    // The round-trip check rejects leading zeros: "007" converts to 7 but QString::number(7) is
    // "7", so it gives none; "0" fails the lower bound.
    if (limit < 1 || limit > maxNikLimit || *text != QString::number(limit)) {
        return std::nullopt;
    }
    return limit;
}

SecureNikLimit::SecureNikLimit(std::shared_ptr<SecureStore> store, const QString& serverAddress,
                               const QString& businessId)
    : store_(std::move(store)),
      key_(preferenceKey(QStringLiteral("korvila_nik_limit_v1_"), serverAddress, businessId))
{
}

QCoro::Task<std::optional<int>> SecureNikLimit::load()
{
    auto store = store_;
    const QString key = key_;
    auto reading = store->read(key);
    const std::optional<QString> text = co_await std::move(reading);
    co_return parseNikLimit(text);
}

QCoro::Task<> SecureNikLimit::save(std::optional<int> limit)
{
    auto store = store_;
    const QString key = key_;
    auto writing = store->write(key, storedNikLimit(limit));
    co_await std::move(writing);
}

} // namespace korvila
