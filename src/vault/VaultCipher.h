#pragma once
// Seals and opens vault payloads with AES-256-GCM. The binding and the purpose are authenticated
// as additional data, so a sealed object cannot be replayed as another object, revision, business
// or kind of payload. The cipher holds no state and may be shared; keys are handed in by the
// caller (32 bytes) and never kept.
//
// The operations are synchronous: sealing the largest document (8 MiB) takes a few milliseconds
// with AES-NI, and this library stays free of Qt. A caller on the UI thread that wants them off
// the loop runs them through QtConcurrent.

#include "vault/RecoverySecret.h"
#include "vault/SecretBytes.h"
#include "vault/VaultBinding.h"
#include "vault/VaultEnvelope.h"

#include "json/Json.h"
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvila {

class VaultCipher
{
public:
    // The fixed 19-character label that starts the additional data of every sealed object.
    static constexpr std::string_view vaultLabel = "KORVILA-VAULT-SEAL1";
    static constexpr std::size_t maxPayload = 8388608;

    // Seals the compact JSON text of `document` (a JSON object) with purpose "document". A
    // compressed envelope seals one zstd frame of the text: the text may reach 64 MiB and the
    // frame 8,388,608 bytes, else "DOCUMENT_TOO_LARGE".
    VaultEnvelope sealDocument(const json::Value& document, const VaultBinding& binding,
                               const SecretBytes& key,
                               EnvelopeVersion version = EnvelopeVersion::plain) const;
    // The same for a caller that already holds the compact UTF-8 JSON text of an object (the ledger
    // codec's output), sparing a second encoding of a large document.
    VaultEnvelope sealDocumentText(std::string_view compactJson, const VaultBinding& binding,
                                   const SecretBytes& key,
                                   EnvelopeVersion version = EnvelopeVersion::plain) const;
    // Opens with purpose "document" (either version) and parses the plaintext; the result's root is
    // a JSON object. "INVALID_DOCUMENT" for malformed UTF-8 or JSON or a non-object; for a
    // compressed envelope "INVALID_COMPRESSION" for a broken frame and "DOCUMENT_TOO_LARGE" for
    // one that inflates past 64 MiB.
    json::Document openDocument(const VaultEnvelope& envelope, const SecretBytes& key,
                                const VaultBinding& binding) const;

    SecretBytes newDataKey() const;
    RecoverySecret newRecoverySecret() const;
    VaultEnvelope wrapForRecovery(const SecretBytes& dataKey, const RecoverySecret& secret,
                                  const std::string& tenantId) const;
    SecretBytes recoverDataKey(const VaultEnvelope& envelope, const RecoverySecret& secret,
                               const std::string& tenantId) const;
    static VaultBinding keyBinding(const std::string& tenantId);

    // The shared steps. seal: "DOCUMENT_TOO_LARGE" above 8,388,608 bytes; open: "CONTEXT_MISMATCH"
    // before any decryption when binding or purpose differ, "AUTHENTICATION_FAILED" on a failed
    // tag check. A key that is not 32 bytes is "INVALID_DATA_KEY".
    VaultEnvelope seal(std::span<const std::uint8_t> payload, const SecretBytes& key,
                       const VaultBinding& binding, VaultPurpose purpose,
                       EnvelopeVersion version = EnvelopeVersion::plain) const;
    SecretBytes open(const VaultEnvelope& envelope, const SecretBytes& key, const VaultBinding& binding,
                     VaultPurpose purpose) const;
    // The UTF-8 additional data: the compact JSON array
    // [label, 1, "AES-256-GCM", purpose, tenant id, object id, revision, key epoch]; a compressed
    // envelope's names its version and its compression:
    // [label, 2, "AES-256-GCM", "zstd", purpose, tenant id, object id, revision, key epoch].
    static std::string aad(const VaultBinding& binding, VaultPurpose purpose,
                           EnvelopeVersion version = EnvelopeVersion::plain);
};

} // namespace korvila
