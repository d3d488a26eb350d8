// The automatic-sync interval: its stored text, its key per server and business, and the store's
// failures reaching the caller.

#include "session/SyncPreferences.h"

#include "support/RunTask.h"
#include "testing/MemorySecureStore.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

// Shared by every key test here; the keys are derived from the server text and this id.
const QString business = QStringLiteral("3f0c6a52-8d55-4b8e-9a51-0c1f4f3f6d10");

// Only the exact stored text of a member parses to that member. Unknown values such as 45, a
// leading space, a leading zero, empty text and a missing entry all fall back to manual.
TEST(SyncIntervalTest, StoredTextParsesToTheFirstMatchingMemberElseManual)
{
    const std::pair<std::optional<QString>, SyncInterval> cases[] = {
        {QStringLiteral("30"), SyncInterval::seconds30},
        {QStringLiteral("60"), SyncInterval::minute1},
        {QStringLiteral("300"), SyncInterval::minutes5},
        {QStringLiteral("0"), SyncInterval::manual},
        {QStringLiteral("45"), SyncInterval::manual},
        {QStringLiteral(""), SyncInterval::manual},
        {QStringLiteral(" 60"), SyncInterval::manual},
        {QStringLiteral("060"), SyncInterval::manual},
        {std::nullopt, SyncInterval::manual},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.value_or(QStringLiteral("<missing>")).toStdString());
        EXPECT_EQ(parseSyncInterval(text), expected);
    }
    // Every member reads back from what it stores; labels in the offered order.
    QStringList labels;
    // storedSeconds and parseSyncInterval round-trip for every member, and the labels follow the
    // order of syncIntervals.
    for (const SyncInterval interval : syncIntervals) {
        EXPECT_EQ(parseSyncInterval(QString::number(storedSeconds(interval))), interval);
        labels << syncLabel(interval);
    }
    EXPECT_EQ(labels, QStringList({"Manual", "Setiap 30 detik", "Setiap 1 menit", "Setiap 5 menit"}));
}

TEST(SecureSyncPreferencesTest, EachServerAndBusinessHasItsOwnHiddenEntry)
{
    ensureCoreApplication();
    auto store = std::make_shared<MemorySecureStore>();
    SecureSyncPreferences first(store, QStringLiteral("https://a.example/"), business);
    SecureSyncPreferences second(store, QStringLiteral("https://b.example/"), business);

    // The key is a fixed prefix plus the hex SHA-256 of the server text, a "|", and the business
    // id. Server texts that differ in any way, as a.example and b.example do here, give different
    // keys.
    const QByteArray digest = QCryptographicHash::hash(QByteArray("https://a.example/|") + business.toUtf8(),
                                                       QCryptographicHash::Sha256);
    EXPECT_EQ(first.key(), "korvila_sync_v1_" + QString::fromLatin1(digest.toHex()));
    EXPECT_NE(first.key(), second.key());

    EXPECT_EQ(runTask(first.load()), SyncInterval::manual); // missing entry
    runTask(first.save(SyncInterval::minute1));
    EXPECT_EQ(store->peek(first.key()), QStringLiteral("60"));
    EXPECT_EQ(runTask(first.load()), SyncInterval::minute1);
    EXPECT_EQ(runTask(second.load()), SyncInterval::manual);
    // Saving manual stores "0"; the final peek confirms it.
    runTask(first.save(SyncInterval::manual));
    EXPECT_EQ(runTask(first.load()), SyncInterval::manual);

    // A failing store makes load and save throw SecureStoreFailure instead of falling back to
    // manual.
    store->setFailing(true);
    EXPECT_THROW(runTask(first.load()), SecureStoreFailure);
    EXPECT_THROW(runTask(first.save(SyncInterval::seconds30)), SecureStoreFailure);
    store->setFailing(false);
    // The save that failed left the earlier "0" in place.
    EXPECT_EQ(store->peek(first.key()), QStringLiteral("0"));
}

TEST(NikLimitTest, StoredTextParsesToALimitOrOff)
{
    // A limit is a plain decimal from 1 to 999 with no leading zero, sign, space or trailing text.
    // Anything else, including 0, 1000, empty text and a missing entry, means off.
    const std::pair<std::optional<QString>, std::optional<int>> cases[] = {
        {QStringLiteral("1"), 1},
        {QStringLiteral("4"), 4},
        {QStringLiteral("999"), 999},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("1000"), std::nullopt},
        {QStringLiteral("04"), std::nullopt},
        {QStringLiteral(" 4"), std::nullopt},
        {QStringLiteral("-4"), std::nullopt},
        {QStringLiteral("4x"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.value_or(QStringLiteral("<missing>")).toStdString());
        EXPECT_EQ(parseNikLimit(text), expected);
    }
    // Off is stored as "0", which parses back to off.
    EXPECT_EQ(storedNikLimit(std::nullopt), QStringLiteral("0"));
    EXPECT_EQ(storedNikLimit(6), QStringLiteral("6"));
}

TEST(NikLimitTest, KeptPerServerAndBusinessApartFromTheSyncInterval)
{
    ensureCoreApplication();
    auto store = std::make_shared<MemorySecureStore>();
    SecureNikLimit first(store, QStringLiteral("https://a.example/"), business);
    SecureNikLimit second(store, QStringLiteral("https://a.example/"), QStringLiteral("other-business"));
    SecureSyncPreferences sync(store, QStringLiteral("https://a.example/"), business);
    // Same digest input as the sync key but a different prefix, so the limit never collides with
    // the interval for the same server and business.
    const QByteArray digest = QCryptographicHash::hash(QByteArray("https://a.example/|") + business.toUtf8(),
                                                       QCryptographicHash::Sha256);
    EXPECT_EQ(first.key(), "korvila_nik_limit_v1_" + QString::fromLatin1(digest.toHex()));
    EXPECT_NE(first.key(), second.key());
    EXPECT_NE(first.key(), sync.key());

    EXPECT_EQ(runTask(first.load()), std::nullopt); // off by default
    runTask(first.save(4));
    EXPECT_EQ(store->peek(first.key()), QStringLiteral("4"));
    EXPECT_EQ(runTask(first.load()), 4);
    // The other business and the sync interval are not touched by saving the limit.
    EXPECT_EQ(runTask(second.load()), std::nullopt);
    EXPECT_EQ(runTask(sync.load()), SyncInterval::manual);
    runTask(first.save(std::nullopt));
    EXPECT_EQ(runTask(first.load()), std::nullopt);

    store->setFailing(true);
    EXPECT_THROW(runTask(first.load()), SecureStoreFailure);
    EXPECT_THROW(runTask(first.save(2)), SecureStoreFailure);
}

} // namespace
