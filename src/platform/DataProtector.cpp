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
#else
#include <sys/mman.h>
#include <unistd.h>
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
    throw DataProtectionFailure(platformCodes::DEVICE_KEY_UNAVAILABLE);
}
[[noreturn]] void corrupt()
{
    throw DataProtectionFailure(platformCodes::DEVICE_KEY_CORRUPT);
}

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The raw protection key for the length of one operation: a page of its own, locked in memory
// where the system allows it (a refusal, e.g. by RLIMIT_MEMLOCK, is not fatal: the key is still
// wiped), kept out of core dumps, and wiped before it is released. Never copied or moved.
class ProtectionKey
{
public:
    ProtectionKey()
    {
#ifdef _WIN32
        // Not used on Windows (the system's protection serves there); a plain buffer keeps it building.
        size_ = keySize;
        data_ = new std::uint8_t[size_]();
#else
        size_ = std::size_t(sysconf(_SC_PAGESIZE));
        void* page = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) {
            unavailable();
        }
        data_ = static_cast<std::uint8_t*>(page);
        locked_ = mlock(page, size_) == 0;
#ifdef MADV_DONTDUMP
        madvise(page, size_, MADV_DONTDUMP);
#endif
#endif
    }
    ProtectionKey(const ProtectionKey&) = delete;
    ProtectionKey& operator=(const ProtectionKey&) = delete;
    ~ProtectionKey()
    {
        OPENSSL_cleanse(data_, size_);
#ifdef _WIN32
        delete[] data_;
#else
        if (locked_) {
            munlock(data_, size_);
        }
        munmap(data_, size_);
#endif
    }
    std::uint8_t* data()
    {
        return data_;
    }
    const std::uint8_t* data() const
    {
        return data_;
    }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool locked_ = false;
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
bool gcm(bool encrypt, const ProtectionKey& key, const std::uint8_t* nonce, const ByteBuffer& aad,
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

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z') {
        return u - 'A';
    }
    if (u >= 'a' && u <= 'z') {
        return u - 'a' + 26;
    }
    if (u >= '0' && u <= '9') {
        return u - '0' + 52;
    }
    return u == '+' ? 62 : u == '/' ? 63 : -1;
}

// The stored text is the canonical standard base64 of the 32 key bytes (44 characters, one "=");
// anything else is refused. Decodes straight into the key's own buffer: no other copy is made.
bool decodeKey(const QString& text, ProtectionKey& key)
{
    constexpr qsizetype chars = 44;
    if (text.size() != chars || text.at(chars - 1) != QLatin1Char('=')) {
        return false;
    }
    std::uint32_t bits = 0;
    int pending = 0;
    std::size_t at = 0;
    bool ok = true;
    for (qsizetype i = 0; i < chars - 1; ++i) {
        const int v = base64Value(text.at(i));
        ok = ok && v >= 0;
        bits = (bits << 6) | std::uint32_t(v & 63);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            if (at < keySize) {
                key.data()[at++] = std::uint8_t(bits >> pending);
            }
        }
    }
    // 43 characters carry 258 bits: the last two must be zero for the text to be canonical.
    ok = ok && at == keySize && (bits & 3u) == 0;
    bits = 0;
    if (!ok) {
        OPENSSL_cleanse(key.data(), keySize);
    }
    return ok;
}

QString encodeKey(const ProtectionKey& key)
{
    QString text(44, Qt::Uninitialized);
    std::uint32_t bits = 0;
    int pending = 0;
    qsizetype at = 0;
    for (std::size_t i = 0; i < keySize; ++i) {
        bits = (bits << 8) | key.data()[i];
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            text[at++] = QLatin1Char(base64Alphabet[(bits >> pending) & 63]);
        }
    }
    text[at++] = QLatin1Char(base64Alphabet[(bits << (6 - pending)) & 63]);
    text[at] = QLatin1Char('=');
    bits = 0;
    return text;
}

// Overwrites our buffer of a text that held key material. A buffer still shared with someone
// else (the store's own entry) is first detached, so only our copy is wiped.
void wipeText(QString& text)
{
    if (!text.isEmpty()) {
        OPENSSL_cleanse(text.data(), std::size_t(text.size()) * sizeof(QChar));
    }
    text.clear();
}

void wipeText(std::optional<QString>& text)
{
    if (text) {
        wipeText(*text);
    }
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
    : store_(std::move(store)), lockPath_(std::move(creationLockPath))
{
}

SecureStoreDataProtector::~SecureStoreDataProtector() = default;

QCoro::Task<std::optional<QString>> SecureStoreDataProtector::storedKey(bool create)
{
    const QString name = QString::fromUtf8(storeKey);
    try {
        auto reading = store_->read(name);
        std::optional<QString> stored = co_await std::move(reading);
        if (stored || !create) {
            co_return stored;
        }
        // None answered. Under the creation lock, look again (another process may have just made
        // one) and make sure the store really has none before writing a new key.
        std::shared_ptr<FileLock> lock;
        if (!lockPath_.isEmpty()) {
            try {
                auto acquiring = FileLock::acquire(lockPath_);
                lock = co_await std::move(acquiring);
            } catch (const PlatformFailure&) {
                unavailable();
            }
        }
        auto rereading = store_->read(name);
        stored = co_await std::move(rereading);
        if (stored) {
            co_return stored;
        }
        auto probing = store_->holdsNoEntry(name);
        const bool none = co_await std::move(probing);
        if (!none) {
            unavailable(); // locked, or it cannot tell: the key it may hold must never be replaced
        }
        QString value;
        {
            ProtectionKey fresh;
            if (RAND_bytes(fresh.data(), int(keySize)) != 1) {
                unavailable();
            }
            value = encodeKey(fresh);
        }
        auto writing = store_->write(name, value);
        co_await std::move(writing);
        wipeText(value);
        // Use what the store now holds, not what we meant to write.
        auto checking = store_->read(name);
        stored = co_await std::move(checking);
        if (!stored) {
            unavailable();
        }
        co_return stored;
    } catch (const SecureStoreFailure&) {
        unavailable();
    }
}

QCoro::Task<ByteBuffer> SecureStoreDataProtector::protect(ByteBuffer plaintext, ByteBuffer entropy)
{
    struct Wipe
    {
        ByteBuffer& b;
        ~Wipe() { wipeBuffer(b); }
    } wipePlain{plaintext};
    auto fetching = storedKey(true);
    std::optional<QString> stored = co_await std::move(fetching);
    if (!stored) {
        unavailable();
    }
    ProtectionKey key;
    const bool decoded = decodeKey(*stored, key);
    wipeText(stored);
    if (!decoded) {
        unavailable(); // never replaced: files protected under the stored value would be lost
    }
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
    auto fetching = storedKey(false);
    std::optional<QString> stored = co_await std::move(fetching);
    if (!stored) {
        // A store that positively has no key: this user never protected anything here. One that
        // cannot say so (locked) may hold the key: unavailable for now, not corrupt.
        bool none = false;
        try {
            auto probing = store_->holdsNoEntry(QString::fromUtf8(storeKey));
            none = co_await std::move(probing);
        } catch (const SecureStoreFailure&) {
            unavailable();
        }
        if (none) {
            corrupt();
        }
        unavailable();
    }
    ProtectionKey key;
    const bool decoded = decodeKey(*stored, key);
    wipeText(stored);
    if (!decoded) {
        corrupt();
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
