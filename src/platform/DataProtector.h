#pragma once
// User-bound data protection: bytes protected here can be read back only by the same user on the
// same machine, and only with the same entropy. On Windows this is the system's data protection
// (DpapiDataProtector); elsewhere SecureStoreDataProtector gives the same promise with a per-user
// key kept in the secure store.
//
// Plaintext travels in std::vector buffers (never implicitly shared, so wiping them wipes the
// only copy): protect() wipes its plaintext argument after use; the caller wipes what unprotect()
// returns.

#include "platform/PlatformCodes.h"
#include "platform/SecureStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvila {

using ByteBuffer = std::vector<std::uint8_t>;

// Overwrites the buffer with zeros and empties it.
void wipeBuffer(ByteBuffer& bytes);

class DataProtector
{
public:
    virtual ~DataProtector() = default;
    virtual QCoro::Task<ByteBuffer> protect(ByteBuffer plaintext, ByteBuffer entropy) = 0;
    virtual QCoro::Task<ByteBuffer> unprotect(ByteBuffer protectedBytes, ByteBuffer entropy) = 0;
};

// Our own protection for systems without a user-bound data protection service: a random 32-byte
// per-user protection key kept in the secure store under "korvila_data_protection_v1", and
// AES-256-GCM over the data with the header and the entropy as associated data.
//
// Protected form: "KVDP", a version byte (1), the 12-byte nonce, the ciphertext, the 16-byte tag.
//
// The key is read from the store for each operation and lives only while that operation runs, in
// a page of its own that is locked in memory where the system allows it and wiped before release.
// It is created on a protect() only when the store is unlocked and positively holds none
// (SecureStore::holdsNoEntry): a locked store may answer "not found" for the key it holds, and a
// new key written over it would make every file protected under the old one unreadable. A lock
// file (when given) keeps two processes from creating two keys at once, and the key read back
// from the store is the one used. A stored key that cannot be decoded is never replaced either.
class SecureStoreDataProtector : public DataProtector
{
public:
    static constexpr char storeKey[] = "korvila_data_protection_v1";

    SecureStoreDataProtector(std::shared_ptr<SecureStore> store, QString creationLockPath = {});
    ~SecureStoreDataProtector() override;

    QCoro::Task<ByteBuffer> protect(ByteBuffer plaintext, ByteBuffer entropy) override;
    QCoro::Task<ByteBuffer> unprotect(ByteBuffer protectedBytes, ByteBuffer entropy) override;

private:
    // The stored text of the protection key. With `create`, one is made and stored when the store
    // is unlocked and holds none; otherwise none when the store answers that it has none.
    QCoro::Task<std::optional<QString>> storedKey(bool create);

    std::shared_ptr<SecureStore> store_;
    QString lockPath_;
};

// The platform's protector: the system's data protection on Windows, SecureStoreDataProtector
// over `store` elsewhere (with its creation lock in the application-support directory).
std::shared_ptr<DataProtector> platformDataProtector(std::shared_ptr<SecureStore> store);

} // namespace korvila
