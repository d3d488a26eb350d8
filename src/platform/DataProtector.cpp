#include "platform/DataProtector.h"

#include "platform/ApplicationDirectory.h"
#include "platform/FileLock.h"

#include <QByteArray>
#include <climits>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#ifdef _WIN32
#include "platform/DpapiDataProtector.h"
#endif

namespace korvila {
namespace {

constexpr std::uint8_t magic[] = {'K', 'V', 'D', 'P', 1};
constexpr std::size_t headerSize = sizeof(magic);
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
constexpr std::size_t keySize = 32;

[[noreturn]] void unavailable()
{
    throw DataProtectionError("DEVICE_KEY_UNAVAILABLE");
}
[[noreturn]] void corrupt()
{
    throw DataProtectionError("DEVICE_KEY_CORRUPT");
}

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

ByteBuffer associatedData(const ByteBuffer& entropy)
{
    ByteBuffer aad(headerSize + entropy.size());
    std::memcpy(aad.data(), magic, headerSize);
    if (!entropy.empty()) {
        std::memcpy(aad.data() + headerSize, entropy.data(), entropy.size());
    }
    return aad;
}

// AES-256-GCM; returns false on any library error or failed tag check.
bool gcm(bool encrypt, const ByteBuffer& key, const std::uint8_t* nonce, const ByteBuffer& aad,
         const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::uint8_t* tag)
{
    if (size > INT_MAX || aad.size() > INT_MAX) {
        return false;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    std::uint8_t none = 0;
    if (!out) {
        out = &none;
    }
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce, encrypt ? 1 : 0) != 1) {
        return false;
    }
    if (!aad.empty() && EVP_CipherUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size())) != 1) {
        return false;
    }
    if (size && EVP_CipherUpdate(ctx.get(), out, &len, in, int(size)) != 1) {
        return false;
    }
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), tag) != 1) {
        return false;
    }
    if (EVP_CipherFinal_ex(ctx.get(), out + size, &len) != 1) {
        return false;
    }
    return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), tag) == 1;
}

// The stored text is the standard base64 of the 32 key bytes; anything else is refused.
bool decodeKey(const QString& text, ByteBuffer& key)
{
    QByteArray latin = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    bool ok = decoded && decoded.decoded.size() == qsizetype(keySize) && decoded.decoded.toBase64() == latin;
    if (ok) {
        key.assign(decoded.decoded.begin(), decoded.decoded.end());
    }
    QByteArray copy = decoded.decoded;
    if (!copy.isEmpty()) {
        OPENSSL_cleanse(copy.data(), copy.size());
    }
    OPENSSL_cleanse(latin.data(), latin.size());
    return ok;
}

} // namespace

void wipeBuffer(ByteBuffer& bytes)
{
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    bytes.clear();
}

SecureStoreDataProtector::SecureStoreDataProtector(std::shared_ptr<SecureStore> store,
                                                   QString creationLockPath)
    : m_store(std::move(store)), m_lockPath(std::move(creationLockPath))
{
}

SecureStoreDataProtector::~SecureStoreDataProtector()
{
    wipeBuffer(m_key);
}

QCoro::Task<ByteBuffer> SecureStoreDataProtector::protectionKey(bool create)
{
    if (!m_key.empty()) {
        co_return ByteBuffer(m_key); // a copy: co_return of a member lvalue would move the cached key out
    }
    std::shared_ptr<FileLock> lock;
    if (create && !m_lockPath.isEmpty()) {
        try {
            auto acquiring = FileLock::acquire(m_lockPath);
            lock = co_await std::move(acquiring);
        } catch (const PlatformError&) {
            unavailable();
        }
    }
    ByteBuffer key;
    const QString name = QString::fromUtf8(storeKey);
    try {
        auto reading = m_store->read(name);
        std::optional<QString> stored = co_await std::move(reading);
        if (!stored && create) {
            ByteBuffer fresh(keySize);
            if (RAND_bytes(fresh.data(), int(fresh.size())) != 1) {
                unavailable();
            }
            const QByteArray text =
                QByteArray(reinterpret_cast<const char*>(fresh.data()), qsizetype(keySize)).toBase64();
            wipeBuffer(fresh);
            const QString value = QString::fromLatin1(text);
            auto writing = m_store->write(name, value);
            co_await std::move(writing);
            // Use what the store now holds, not what we meant to write.
            auto rereading = m_store->read(name);
            stored = co_await std::move(rereading);
            if (!stored) {
                unavailable();
            }
        }
        if (!stored) {
            co_return ByteBuffer{};
        }
        if (!decodeKey(*stored, key)) {
            // Never replaced: files protected under the stored value would be lost.
            throw DataProtectionError(create ? "DEVICE_KEY_UNAVAILABLE" : "DEVICE_KEY_CORRUPT");
        }
    } catch (const SecureStoreError&) {
        unavailable();
    }
    if (m_key.empty()) {
        m_key = key;
    }
    wipeBuffer(key);
    co_return ByteBuffer(m_key);
}

QCoro::Task<ByteBuffer> SecureStoreDataProtector::protect(ByteBuffer plaintext, ByteBuffer entropy)
{
    struct Wipe
    {
        ByteBuffer& b;
        ~Wipe() { wipeBuffer(b); }
    } wipePlain{plaintext};
    auto fetching = protectionKey(true);
    ByteBuffer key = co_await std::move(fetching);
    Wipe wipeKey{key};
    ByteBuffer out(headerSize + nonceSize + plaintext.size() + tagSize);
    std::memcpy(out.data(), magic, headerSize);
    std::uint8_t* nonce = out.data() + headerSize;
    if (RAND_bytes(nonce, int(nonceSize)) != 1 ||
        !gcm(true, key, nonce, associatedData(entropy), plaintext.data(), plaintext.size(), nonce + nonceSize,
             out.data() + out.size() - tagSize)) {
        unavailable();
    }
    co_return out;
}

QCoro::Task<ByteBuffer> SecureStoreDataProtector::unprotect(ByteBuffer protectedBytes, ByteBuffer entropy)
{
    if (protectedBytes.size() < headerSize + nonceSize + tagSize ||
        std::memcmp(protectedBytes.data(), magic, headerSize) != 0) {
        corrupt(); // not ours, or a version this build does not know
    }
    auto fetching = protectionKey(false);
    ByteBuffer key = co_await std::move(fetching);
    struct Wipe
    {
        ByteBuffer& b;
        ~Wipe() { wipeBuffer(b); }
    } wipeKey{key};
    if (key.empty()) {
        corrupt(); // this user never had a protection key: nothing here was protected by them
    }
    const std::size_t size = protectedBytes.size() - headerSize - nonceSize - tagSize;
    ByteBuffer plain(size);
    const std::uint8_t* nonce = protectedBytes.data() + headerSize;
    std::uint8_t* tag = protectedBytes.data() + protectedBytes.size() - tagSize;
    if (!gcm(false, key, nonce, associatedData(entropy), nonce + nonceSize, size, plain.data(), tag)) {
        wipeBuffer(plain);
        corrupt();
    }
    co_return plain;
}

std::shared_ptr<DataProtector> platformDataProtector(std::shared_ptr<SecureStore> store)
{
#ifdef _WIN32
    (void)store;
    return std::make_shared<DpapiDataProtector>();
#else
    return std::make_shared<SecureStoreDataProtector>(std::move(store), applicationSupportDirectory() +
                                                                            "/data-protection.lock");
#endif
}

} // namespace korvila
