#include "platform/DataProtector.h"

#include "support/RunTask.h"
#include "testing/MemorySecureStore.h"

#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

using namespace korvila;
using korvila::test::runTask;

namespace {

ByteBuffer bytes(std::string_view s)
{
    return ByteBuffer(s.begin(), s.end());
}

std::string codeOf(auto task)
{
    try {
        runTask(std::move(task));
    } catch (const DataProtectionFailure& e) {
        return e.code();
    }
    return "no failure";
}

} // namespace

TEST(SecureStoreDataProtector, RoundTripsAndBindsEntropyAndContent)
{
    auto store = std::make_shared<MemorySecureStore>();
    QTemporaryDir tmp;
    SecureStoreDataProtector protector(store, tmp.path() + "/p.lock");
    const ByteBuffer sealed = runTask(protector.protect(bytes("rahasia"), bytes("entropy-a")));
    EXPECT_EQ(sealed.size(), 5u + 12u + 7u + 16u);
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 4), "KVDP");
    EXPECT_EQ(runTask(protector.unprotect(sealed, bytes("entropy-a"))), bytes("rahasia"));
    EXPECT_EQ(store->keys(), QStringList{SecureStoreDataProtector::storeKey});
    // The protection key is not kept between operations: each one reads it from the store once,
    // and nothing else is asked of the store once a key exists.
    const int readsBefore = store->readCount();
    const int callsBefore = store->callCount();
    EXPECT_EQ(runTask(protector.unprotect(sealed, bytes("entropy-a"))), bytes("rahasia"));
    EXPECT_EQ(store->readCount(), readsBefore + 1);
    runTask(protector.protect(bytes("lagi"), bytes("entropy-a")));
    EXPECT_EQ(store->readCount(), readsBefore + 2);
    EXPECT_EQ(store->callCount(), callsBefore + 2);

    // A second protector over the same store (the same user later) reads it back.
    SecureStoreDataProtector later(store);
    EXPECT_EQ(runTask(later.unprotect(sealed, bytes("entropy-a"))), bytes("rahasia"));

    EXPECT_EQ(codeOf(protector.unprotect(sealed, bytes("entropy-b"))), "DEVICE_KEY_CORRUPT");
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        ByteBuffer flipped = sealed;
        flipped[i] ^= 0x01;
        EXPECT_EQ(codeOf(protector.unprotect(flipped, bytes("entropy-a"))), "DEVICE_KEY_CORRUPT")
            << "byte " << i;
    }
    for (std::size_t n : {std::size_t(0), std::size_t(5), std::size_t(32), sealed.size() - 1}) {
        EXPECT_EQ(
            codeOf(protector.unprotect(ByteBuffer(sealed.begin(), sealed.begin() + n), bytes("entropy-a"))),
            "DEVICE_KEY_CORRUPT")
            << "length " << n;
    }
}

TEST(SecureStoreDataProtector, AnotherUsersStoreCannotRead)
{
    auto mine = std::make_shared<MemorySecureStore>();
    auto theirs = std::make_shared<MemorySecureStore>();
    SecureStoreDataProtector a(mine), b(theirs);
    const ByteBuffer sealed = runTask(a.protect(bytes("x"), {}));
    // No key at all: nothing was ever protected by this user, and nothing is created on reading.
    EXPECT_EQ(codeOf(b.unprotect(sealed, {})), "DEVICE_KEY_CORRUPT");
    EXPECT_TRUE(theirs->keys().isEmpty());
    runTask(b.protect(bytes("y"), {}));
    EXPECT_EQ(codeOf(b.unprotect(sealed, {})), "DEVICE_KEY_CORRUPT");
}

TEST(SecureStoreDataProtector, StoreFailuresAreUnavailableAndBadKeyIsNeverReplaced)
{
    auto store = std::make_shared<MemorySecureStore>();
    store->setFailing(true);
    SecureStoreDataProtector failing(store);
    EXPECT_EQ(codeOf(failing.protect(bytes("x"), {})), "DEVICE_KEY_UNAVAILABLE");
    EXPECT_EQ(codeOf(failing.unprotect(ByteBuffer(40, 0), {})), "DEVICE_KEY_CORRUPT"); // no header
    store->setFailing(false);
    runTask(store->write(SecureStoreDataProtector::storeKey, "bm90IGEga2V5"));
    SecureStoreDataProtector damaged(store);
    EXPECT_EQ(codeOf(damaged.protect(bytes("x"), {})), "DEVICE_KEY_UNAVAILABLE");
    EXPECT_EQ(store->peek(SecureStoreDataProtector::storeKey), std::optional<QString>("bm90IGEga2V5"));

    // With a good key stored, a store that fails on reading is unavailable, not corrupt.
    auto good = std::make_shared<MemorySecureStore>();
    const ByteBuffer sealed = runTask(SecureStoreDataProtector(good).protect(bytes("x"), {}));
    good->setFailing(true);
    EXPECT_EQ(codeOf(SecureStoreDataProtector(good).unprotect(sealed, {})), "DEVICE_KEY_UNAVAILABLE");
}

TEST(SecureStoreDataProtector, LockedStoreNeverGetsANewKey)
{
    // A locked store answers "not found" even for the key it holds. Protecting must then fail
    // without writing, and reading must say "unavailable" (try again), not "corrupt".
    auto store = std::make_shared<MemorySecureStore>();
    QTemporaryDir tmp;
    SecureStoreDataProtector protector(store, tmp.path() + "/p.lock");
    const ByteBuffer sealed = runTask(protector.protect(bytes("rahasia"), bytes("e")));
    const auto key = store->peek(SecureStoreDataProtector::storeKey);
    ASSERT_TRUE(key.has_value());

    store->setLocked(true);
    EXPECT_EQ(codeOf(protector.protect(bytes("baru"), bytes("e"))), "DEVICE_KEY_UNAVAILABLE");
    EXPECT_EQ(codeOf(protector.unprotect(sealed, bytes("e"))), "DEVICE_KEY_UNAVAILABLE");
    EXPECT_EQ(store->peek(SecureStoreDataProtector::storeKey), key);
    store->setLocked(false);
    EXPECT_EQ(runTask(protector.unprotect(sealed, bytes("e"))), bytes("rahasia"));

    // A locked store that really holds no key gets none written either.
    auto empty = std::make_shared<MemorySecureStore>();
    empty->setLocked(true);
    EXPECT_EQ(codeOf(SecureStoreDataProtector(empty).protect(bytes("x"), {})), "DEVICE_KEY_UNAVAILABLE");
    EXPECT_TRUE(empty->keys().isEmpty());
}

TEST(SecureStoreDataProtector, OnlyTheCanonicalKeyTextIsAccepted)
{
    auto good = std::make_shared<MemorySecureStore>();
    runTask(SecureStoreDataProtector(good).protect(bytes("x"), {}));
    const QString text = *good->peek(SecureStoreDataProtector::storeKey);
    ASSERT_EQ(text.size(), 44);
    // Standard base64 of 32 bytes: the 43rd character carries two unused bits.
    QString trailingBits = text;
    trailingBits[42] = QLatin1Char('B'); // 'B' is 1: a non-zero unused bit
    QString urlAlphabet = text;
    urlAlphabet[0] = QLatin1Char('-');
    const QString refused[] = {"bm90IGEga2V5", text.left(43), text + "=",
                               trailingBits,   urlAlphabet,   " " + text.left(43)};
    for (const QString& value : refused) {
        SCOPED_TRACE(value.toStdString());
        auto store = std::make_shared<MemorySecureStore>();
        runTask(store->write(SecureStoreDataProtector::storeKey, value));
        SecureStoreDataProtector protector(store);
        EXPECT_EQ(codeOf(protector.protect(bytes("x"), {})), "DEVICE_KEY_UNAVAILABLE");
        ByteBuffer headed(40, 0); // our header, so the stored key is read and decoded
        std::memcpy(headed.data(), "KVDP\x01", 5);
        EXPECT_EQ(codeOf(protector.unprotect(headed, {})), "DEVICE_KEY_CORRUPT");
        EXPECT_EQ(store->peek(SecureStoreDataProtector::storeKey), std::optional<QString>(value));
    }
}
