#pragma once
// Sealed objects as the desktop sends them, for the service's tests and benchmarks: envelopes,
// enrollment bundles and commit bodies. Random bytes stand in for ciphertext; the service cannot
// tell the difference and must not try.

#include "Crypto.h"

#include "json/Json.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvila::server::test {

// An envelope as the desktop seals it.
struct EnvelopeSpec
{
    std::string tenant;
    std::string object = "business-ledger";
    std::int64_t revision = 1;
    std::string purpose = "document";
    std::size_t ciphertextBytes = 64;
    // Base64url text to use as the ciphertext as it is (a large one made once); when empty,
    // `ciphertextBytes` random bytes.
    std::string ciphertext = {};
};

inline std::string envelope(const EnvelopeSpec& s)
{
    json::Writer w;
    w.beginObject()
        .key("v")
        .integer(1)
        .key("suite")
        .string("AES-256-GCM")
        .key("tenant_id")
        .string(s.tenant)
        .key("object_id")
        .string(s.object)
        .key("revision")
        .integer(s.revision)
        .key("key_epoch")
        .integer(1)
        .key("purpose")
        .string(s.purpose)
        .key("nonce")
        .string(base64url(randomBytes(12)))
        .key("ciphertext")
        .string(s.ciphertext.empty() ? base64url(randomBytes(s.ciphertextBytes)) : s.ciphertext)
        .key("tag")
        .string(base64url(randomBytes(16)))
        .endObject();
    return w.take();
}

inline std::string bundle(const std::string& tenant)
{
    return "{\"recovery\":" + envelope({tenant, "recovery-data-key", 1, "dataKey", 32}) +
           ",\"check\":" + envelope({tenant, "vault-key-check", 1, "document", 70}) + "}";
}

inline std::string commitBody(const std::string& requestId, std::int64_t expected,
                              const std::string& envelopeJson)
{
    return "{\"request_id\":\"" + requestId + "\",\"expected_revision\":" + std::to_string(expected) +
           ",\"envelope\":" + envelopeJson + "}";
}

// A closed month as the desktop archives it: the envelope sealed for "archive-" + month.
inline std::string archiveEnvelope(const std::string& tenant, const std::string& month,
                                   std::size_t ciphertextBytes = 64)
{
    return envelope({tenant, "archive-" + month, 1, "document", ciphertextBytes});
}

inline std::string archiveBody(const std::string& month, const std::string& envelopeJson)
{
    return "{\"month\":\"" + month + "\",\"envelope\":" + envelopeJson + "}";
}

} // namespace korvila::server::test
