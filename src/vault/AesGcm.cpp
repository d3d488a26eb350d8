/*
 * Wraps OpenSSL's EVP interface for one-shot AES-256-GCM sealing and opening. Each call checks
 * sizes and gets a fresh context held by a unique_ptr, so the context is freed on every exit,
 * throws included. It then feeds the optional associated data, then the payload, and finishes with
 * the tag. Library errors become a VaultFailure with the cipher failure code; in decrypt, only a
 * tag mismatch is reported through the return value.
 */
#include "vault/AesGcm.h"

#include "vault/VaultFailure.h"

#include <climits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace korvila::aesgcm {
namespace {

[[noreturn]] void failure()
{
    throw VaultFailure(vaultCodes::CIPHER_FAILURE);
}

const EVP_CIPHER* cipher()
{
    // Fetched once: an implicit fetch on every call costs more than sealing a 32-byte key.
    static EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return fetched;
}

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

void checkSizes(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                std::span<const std::uint8_t> aad, std::size_t dataSize)
{
    // The lengths are later cast to int, so they must not exceed INT_MAX; the key and nonce must
    // match the fixed sizes exactly.
    if (key.size() != keySize || nonce.size() != nonceSize || aad.size() > INT_MAX || dataSize > INT_MAX) {
        failure();
    }
}

Ctx newContext()
{
    Ctx ctx(EVP_CIPHER_CTX_new());
    // A null cipher from the one-time fetch is caught here, before any init uses it.
    if (!ctx || !cipher()) {
        failure();
    }
    return ctx;
}

} // namespace

void encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
             std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext,
             std::uint8_t* ciphertext, std::uint8_t* tag)
{
    checkSizes(key, nonce, aad, plaintext.size());
    std::uint8_t none = 0;
    if (!ciphertext) {
        ciphertext = &none; // nothing is written for an empty payload, but EVP wants a buffer
    }
    Ctx ctx = newContext();
    int len = 0;
    // The parameters are null, so the nonce uses GCM's default IV length of 12 bytes, which
    // matches nonceSize.
    if (EVP_EncryptInit_ex2(ctx.get(), cipher(), key.data(), nonce.data(), nullptr) != 1) {
        failure();
    }
    // With a null output buffer the associated data is authenticated but not encrypted; it is
    // skipped when empty.
    if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size())) != 1) {
        failure();
    }
    if (!plaintext.empty() &&
        EVP_EncryptUpdate(ctx.get(), ciphertext, &len, plaintext.data(), int(plaintext.size())) != 1) {
        failure();
    }
    // GCM writes every byte during Update, so Final adds none at the end of the buffer; the tag
    // can be read only after Final.
    if (EVP_EncryptFinal_ex(ctx.get(), ciphertext + plaintext.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), tag) != 1) {
        failure();
    }
}

bool decrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
             std::span<const std::uint8_t> aad, std::span<const std::uint8_t> ciphertext,
             std::span<const std::uint8_t> tag, std::uint8_t* plaintext)
{
    checkSizes(key, nonce, aad, ciphertext.size());
    // The tag length goes to OpenSSL as a fixed 16, so a span of another size is refused first.
    if (tag.size() != tagSize) {
        failure();
    }
    std::uint8_t none = 0;
    if (!plaintext) {
        plaintext = &none;
    }
    Ctx ctx = newContext();
    int len = 0;
    if (EVP_DecryptInit_ex2(ctx.get(), cipher(), key.data(), nonce.data(), nullptr) != 1) {
        failure();
    }
    if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size())) != 1) {
        failure();
    }
    if (!ciphertext.empty() &&
        EVP_DecryptUpdate(ctx.get(), plaintext, &len, ciphertext.data(), int(ciphertext.size())) != 1) {
        failure();
    }
    // The expected tag must be set before DecryptFinal, which is where the check happens.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize),
                            const_cast<std::uint8_t*>(tag.data())) != 1) {
        failure();
    }
    if (EVP_DecryptFinal_ex(ctx.get(), plaintext + ciphertext.size(), &len) != 1) {
        // Unauthenticated plaintext must never reach the caller.
        if (!ciphertext.empty()) {
            // Update has already written decrypted bytes before the tag was checked, so they are
            // wiped.
            OPENSSL_cleanse(plaintext, ciphertext.size());
        }
        return false;
    }
    return true;
}

void randomBytes(std::uint8_t* out, std::size_t size)
{
    // RAND_bytes takes an int length, so a larger request fails instead of being truncated.
    if (size > INT_MAX || RAND_bytes(out, int(size)) != 1) {
        failure();
    }
}

} // namespace korvila::aesgcm
