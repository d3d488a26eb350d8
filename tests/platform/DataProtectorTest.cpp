#include "platform/DataProtector.h"

#include "platform/MemorySecureStore.h"
#include "support/RunTask.h"

#include <QTemporaryDir>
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
    } catch (const DataProtectionError& e) {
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
    // The protection key is kept after its first use: further calls do not reach the store.
    const int callsAfterFirstUse = store->callCount();
    EXPECT_EQ(runTask(protector.unprotect(sealed, bytes("entropy-a"))), bytes("rahasia"));
    runTask(protector.protect(bytes("lagi"), bytes("entropy-a")));
    EXPECT_EQ(store->callCount(), callsAfterFirstUse);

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
