/*
 * Seals and opens vault envelopes with AES-256-GCM. The additional authenticated data binds each
 * ciphertext to its tenant, object, revision, key epoch, purpose and envelope version.
 * sealDocument and sealDocumentText encode a JSON object, optionally zstd-compress it, and then
 * seal it. openDocument reverses this, inflating compressed envelopes under the document size
 * limit and parsing the result. The recovery helpers wrap and unwrap a data key under a recovery
 * secret with a fixed key binding.
 */
#include "vault/VaultCipher.h"

#include "vault/AesGcm.h"
#include "vault/DocumentCompression.h"
#include "vault/VaultFailure.h"

#include <openssl/crypto.h>

namespace korvila {
namespace {

std::span<const std::uint8_t> asBytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void checkKey(const SecretBytes& key)
{
    if (key.size() != aesgcm::keySize) {
        throw VaultFailure(vaultCodes::INVALID_DATA_KEY);
    }
}

} // namespace

// The AAD is a compact JSON array. For a compressed document it is [vaultLabel, version,
// "AES-256-GCM", "zstd", purpose, tenant, object, revision, epoch]. Changing any element makes
// decryption fail.
std::string VaultCipher::aad(const VaultBinding& binding, VaultPurpose purpose, EnvelopeVersion version)
{
    json::Writer w;
    w.beginArray();
    w.string(vaultLabel);
    w.integer(static_cast<int>(version));
    w.string("AES-256-GCM");
    if (version == EnvelopeVersion::compressed) {
        w.string("zstd");
    }
    w.string(purposeName(purpose));
    w.string(binding.tenantId());
    w.string(binding.objectId());
    w.integer(binding.revision());
    w.integer(binding.keyEpoch());
    w.endArray();
    return w.take();
}

VaultEnvelope VaultCipher::seal(std::span<const std::uint8_t> payload, const SecretBytes& key,
                                const VaultBinding& binding, VaultPurpose purpose,
                                EnvelopeVersion version) const
{
    if (payload.size() > maxPayload) {
        throw VaultFailure(vaultCodes::DOCUMENT_TOO_LARGE);
    }
    checkKey(key);
    VaultEnvelope::Nonce nonce;
    // Each seal draws a fresh random nonce, and the ciphertext has the same length as the payload.
    aesgcm::randomBytes(nonce.data(), nonce.size());
    std::vector<std::uint8_t> ciphertext(payload.size());
    VaultEnvelope::Tag tag;
    const std::string additional = aad(binding, purpose, version);
    aesgcm::encrypt(key.bytes(), nonce, asBytes(additional), payload, ciphertext.data(), tag.data());
    return VaultEnvelope(binding, purpose, nonce, std::move(ciphertext), tag, version);
}

SecretBytes VaultCipher::open(const VaultEnvelope& envelope, const SecretBytes& key,
                              const VaultBinding& binding, VaultPurpose purpose) const
{
    // The envelope's own identity is only compared with what the caller expects, never trusted.
    if (!envelope.binding().sameAs(binding) || envelope.purpose() != purpose) {
        throw VaultFailure(vaultCodes::CONTEXT_MISMATCH);
    }
    checkKey(key);
    // decrypt() writes every byte, or zeroes them all when the tag check fails.
    SecretBytes plaintext(envelope.ciphertext().size(), SecretBytes::Uninitialized{});
    // The AAD is rebuilt from the caller's binding and the envelope's version, so a changed
    // version fails authentication.
    const std::string additional = aad(binding, purpose, envelope.version());
    if (!aesgcm::decrypt(key.bytes(), envelope.nonce(), asBytes(additional), envelope.ciphertext(),
                         envelope.tag(), plaintext.data())) {
        throw VaultFailure(vaultCodes::AUTHENTICATION_FAILED);
    }
    return plaintext;
}

VaultEnvelope VaultCipher::sealDocument(const json::Value& document, const VaultBinding& binding,
                                        const SecretBytes& key, EnvelopeVersion version) const
{
    if (!document.isObject()) {
        throw VaultFailure(vaultCodes::INVALID_DOCUMENT);
    }
    json::Writer w(json::Writer::Style::compact, json::Writer::Buffer::wiped);
    w.value(document);
    // The encoded text is plaintext too: wipe it however sealing ends.
    std::string text = w.take();
    // The guard's destructor wipes text both on a normal return and when sealing throws.
    struct Wipe
    {
        std::string& s;
        ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
    } wipe{text};
    return sealDocumentText(text, binding, key, version);
}

VaultEnvelope VaultCipher::sealDocumentText(std::string_view compactJson, const VaultBinding& binding,
                                            const SecretBytes& key, EnvelopeVersion version) const
{
    // Plain envelopes seal the JSON text as is. Otherwise the zstd frame, itself held in a wiped
    // buffer, is sealed, and compress refuses text above 64 MiB.
    if (version == EnvelopeVersion::plain) {
        return seal(asBytes(compactJson), key, binding, VaultPurpose::document);
    }
    const SecretBytes frame = documentCompression::compress(compactJson);
    return seal(frame.bytes(), key, binding, VaultPurpose::document, version);
}

json::Document VaultCipher::openDocument(const VaultEnvelope& envelope, const SecretBytes& key,
                                         const VaultBinding& binding) const
{
    SecretBytes plaintext = open(envelope, key, binding, VaultPurpose::document);
    json::Limits limits;
    limits.maxBytes = maxPayload;
    documentCompression::Inflated inflated;
    std::string_view text = plaintext.text();
    // For a compressed envelope, the decrypted frame is wiped as soon as it is inflated and text
    // is re-pointed at the inflated buffer. Failures from decompress pass through.
    if (envelope.version() == EnvelopeVersion::compressed) {
        inflated = documentCompression::decompress(plaintext.bytes());
        plaintext.clear();
        limits.maxBytes = documentCompression::maxDocumentBytes;
        text = inflated.text();
    }
    try {
        // A parse failure and a non-object root both end as INVALID_DOCUMENT.
        json::Document doc = json::Document::parseSecret(text, limits);
        if (!doc.root().isObject()) {
            throw VaultFailure(vaultCodes::INVALID_DOCUMENT);
        }
        return doc;
    } catch (const json::ParseFailure&) {
        throw VaultFailure(vaultCodes::INVALID_DOCUMENT);
    }
}

SecretBytes VaultCipher::newDataKey() const
{
    SecretBytes key(aesgcm::keySize);
    aesgcm::randomBytes(key.data(), key.size());
    return key;
}

RecoverySecret VaultCipher::newRecoverySecret() const
{
    // The secret is generated the same way as a data key; RecoverySecret's constructor requires 32
    // bytes.
    return RecoverySecret(newDataKey());
}

VaultBinding VaultCipher::keyBinding(const std::string& tenantId)
{
    // The object id is fixed, with revision 1 and epoch 1, the values that EnrollmentBundle::parse
    // demands of a recovery envelope.
    return VaultBinding(tenantId, "recovery-data-key", 1, 1);
}

VaultEnvelope VaultCipher::wrapForRecovery(const SecretBytes& dataKey, const RecoverySecret& secret,
                                           const std::string& tenantId) const
{
    // seal checks only the wrapping key, the secret, so the data key's own size is checked here.
    if (dataKey.size() != aesgcm::keySize) {
        throw VaultFailure(vaultCodes::INVALID_DATA_KEY);
    }
    return seal(dataKey.bytes(), secret.key(), keyBinding(tenantId), VaultPurpose::dataKey);
}

SecretBytes VaultCipher::recoverDataKey(const VaultEnvelope& envelope, const RecoverySecret& secret,
                                        const std::string& tenantId) const
{
    SecretBytes key = open(envelope, secret.key(), keyBinding(tenantId), VaultPurpose::dataKey);
    // open returns whatever length was sealed, so the unwrapped key's size is checked again.
    if (key.size() != aesgcm::keySize) {
        throw VaultFailure(vaultCodes::INVALID_DATA_KEY);
    }
    return key;
}

} // namespace korvila
