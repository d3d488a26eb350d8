#pragma once
// One sealed object: version, binding, purpose, 12-byte nonce, ciphertext (0 to 8,388,608 bytes)
// and 16-byte tag. Immutable. Its JSON form has exactly ten members in a fixed order; it prints
// only as "VaultEnvelope(<encrypted>)".

#include "vault/VaultBinding.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace korvila::json {
class Value;
class Writer;
} // namespace korvila::json

namespace korvila {

enum class VaultPurpose
{
    document,
    dataKey
};

// What the ciphertext seals: version 1 the payload itself, version 2 (documents only) one zstd
// frame of the document text. The version is authenticated with the payload.
enum class EnvelopeVersion
{
    plain = 1,
    compressed = 2
};

// "document" or "dataKey".
std::string_view purposeName(VaultPurpose purpose);

class VaultEnvelope
{
public:
    using Nonce = std::array<std::uint8_t, 12>;
    using Tag = std::array<std::uint8_t, 16>;

    VaultEnvelope(VaultBinding binding, VaultPurpose purpose, Nonce nonce,
                  std::vector<std::uint8_t> ciphertext, Tag tag,
                  EnvelopeVersion version = EnvelopeVersion::plain);

    EnvelopeVersion version() const { return version_; }
    const VaultBinding& binding() const { return binding_; }
    VaultPurpose purpose() const { return purpose_; }
    const Nonce& nonce() const { return nonce_; }
    const std::vector<std::uint8_t>& ciphertext() const { return ciphertext_; }
    const Tag& tag() const { return tag_; }

    // The compact JSON text of the ten members.
    std::string toJson() const;
    // Writes the same object into an enclosing document.
    void writeJson(json::Writer& writer) const;
    // Reads a decoded JSON object; throws VaultFailure "INVALID_ENVELOPE", "UNSUPPORTED_ENVELOPE",
    // "INVALID_BINDING" or "INVALID_ENCODING" at the first broken rule. "v" is 1 or 2; version 2
    // with purpose "dataKey" is "UNSUPPORTED_ENVELOPE" (only documents are compressed).
    static VaultEnvelope fromJson(const json::Value& object);

    // Field-by-field equality (equal fields give equal JSON).
    bool operator==(const VaultEnvelope& other) const;

private:
    VaultBinding binding_;
    VaultPurpose purpose_;
    Nonce nonce_;
    std::vector<std::uint8_t> ciphertext_;
    Tag tag_;
    EnvelopeVersion version_;
};

std::ostream& operator<<(std::ostream& out, const VaultEnvelope&);

} // namespace korvila
