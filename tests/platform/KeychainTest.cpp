// Runs inside scripts/with-keyring.sh: a real Secret Service in a throw-away session.
#include "platform/DataProtector.h"
#include "platform/KeychainSecureStore.h"
#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <gtest/gtest.h>

using namespace korvila;
using korvila::test::runTask;

TEST(KeychainSecureStore, WritesReadsOverwritesAndRemoves)
{
    KeychainSecureStore store;
    const QString key = "korvila_test_v1_entry";
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    runTask(store.write(key, QString::fromUtf8("pertama ✓ \"kutip\"")));
    EXPECT_EQ(runTask(store.read(key)), std::optional<QString>(QString::fromUtf8("pertama ✓ \"kutip\"")));
    runTask(store.write(key, "kedua"));
    EXPECT_EQ(runTask(store.read(key)), std::optional<QString>("kedua"));
    EXPECT_EQ(runTask(store.read("korvila_test_v1_other")), std::nullopt);
    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    runTask(store.remove(key)); // deleting a missing entry succeeds
}

TEST(KeychainSecureStore, ProtectorKeyLivesInTheRealStore)
{
    auto store = std::make_shared<KeychainSecureStore>();
    const ByteBuffer entropy{1, 2, 3};
    const ByteBuffer sealed = runTask(SecureStoreDataProtector(store).protect(ByteBuffer{9, 8, 7}, entropy));
    // A fresh protector (a later run of the program) finds the same key in the keyring.
    EXPECT_EQ(runTask(SecureStoreDataProtector(store).unprotect(sealed, entropy)), (ByteBuffer{9, 8, 7}));
    const auto stored = runTask(store->read(SecureStoreDataProtector::storeKey));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(QByteArray::fromBase64(stored->toLatin1()).size(), 32);
}

// Last in this program: it locks the session's keyring.
TEST(KeychainSecureStore, HoldsNoEntryOnlyWhenUnlockedAndAbsent)
{
    KeychainSecureStore store;
    const QString key = "korvila_test_v1_probe";
    EXPECT_TRUE(runTask(store.holdsNoEntry(key)));
    runTask(store.write(key, "ada"));
    EXPECT_FALSE(runTask(store.holdsNoEntry(key)));
    EXPECT_TRUE(runTask(store.holdsNoEntry("korvila_test_v1_other")));

    QDBusMessage alias = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                        "org.freedesktop.Secret.Service", "ReadAlias");
    alias << QString("default");
    const QDBusMessage collection = QDBusConnection::sessionBus().call(alias);
    ASSERT_EQ(collection.type(), QDBusMessage::ReplyMessage);
    QDBusMessage lock = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(
        QList<QDBusObjectPath>{collection.arguments().at(0).value<QDBusObjectPath>()});
    ASSERT_EQ(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);
    // Locked: the entry that exists is listed as locked and never reported absent. For a key it
    // does not hold, this password-less keyring is unlocked without asking and searched again.
    EXPECT_FALSE(runTask(store.holdsNoEntry(key)));
    EXPECT_TRUE(runTask(store.holdsNoEntry("korvila_test_v1_other")));
    EXPECT_FALSE(runTask(store.holdsNoEntry(key)));
}
