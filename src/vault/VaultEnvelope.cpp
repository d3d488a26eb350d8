/*
 * Converts a sealed object between its in-memory form and its ten-member JSON form, and enforces
 * the rules every envelope keeps. The constructor refuses an oversized ciphertext and a compressed
 * envelope that is not a document, so envelopes built in code and envelopes parsed by fromJson
 * obey the same limits. fromJson checks the object in a fixed order and throws at the first broken
 * rule. toJson and writeJson emit the same members in the same order, and equal envelopes
 * therefore give equal text.
 */
#include "vault/VaultEnvelope.h"

#include "vault/Base64Url.h"
#include "vault/VaultFailure.h"

#include "json/Json.h"
#include <algorithm>
#include <ostream>

namespace korvila {
namespace {

// "v" is compared as a number, so 1 and 1.0 both name version 1; 0 for any other value.
int versionNumber(const json::Value& v)
{
    // An integer too large for int64 can never be 1 or 2, so it maps to 0 before asInt64 is read.
    // Examples: 2 gives 2, 3 gives 0, 2.0 gives 2, 1.5 gives 0, and a string gives 0.
    if (v.isInteger()) {
        if (v.isLargeUnsigned()) {
            return 0;
        }
        const std::int64_t n = v.asInt64();
        return n == 1 || n == 2 ? static_cast<int>(n) : 0;
    }
    if (v.isNumber()) {
        const double d = v.asDouble();
        return d == 1.0 ? 1 : d == 2.0 ? 2 : 0;
    }
    return 0;
}

// A JSON integer as int64; a value beyond int64 is clamped to one the binding refuses.
std::int64_t bindingNumber(const json::Value& v)
{
    return v.isLargeUnsigned() ? -1 : v.asInt64();
}

} // namespace

std::string_view purposeName(VaultPurpose purpose)
{
    // Every purpose other than document is written as dataKey; fromJson accepts back only these
    // two names.
    return purpose == VaultPurpose::document ? "document" : "dataKey";
}

VaultEnvelope::VaultEnvelope(VaultBinding binding, VaultPurpose purpose, Nonce nonce,
                             std::vector<std::uint8_t> ciphertext, Tag tag, EnvelopeVersion version)
    : binding_(std::move(binding)), purpose_(purpose), nonce_(nonce), ciphertext_(std::move(ciphertext)),
      tag_(tag), version_(version)
{
    // The constructor checks this as well as fromJson, so an envelope built directly in code is
    // held to the same limits. For parsed input, fromJson has already reported a compressed
    // dataKey envelope as UNSUPPORTED_ENVELOPE, so this INVALID_ENVELOPE is what a direct caller
    // sees.
    if (ciphertext_.size() > base64url::defaultMaxLength ||
        (version_ == EnvelopeVersion::compressed && purpose_ != VaultPurpose::document)) {
        throw VaultFailure(vaultCodes::INVALID_ENVELOPE);
    }
}

void VaultEnvelope::writeJson(json::Writer& w) const
{
    w.beginObject();
    w.key("v").integer(static_cast<int>(version_));
    w.key("suite").string("AES-256-GCM");
    w.key("tenant_id").string(binding_.tenantId());
    w.key("object_id").string(binding_.objectId());
    w.key("revision").integer(binding_.revision());
    w.key("key_epoch").integer(binding_.keyEpoch());
    w.key("purpose").string(purposeName(purpose_));
    w.key("nonce").string(base64url::encode(nonce_));
    w.key("ciphertext").string(base64url::encode(ciphertext_));
    w.key("tag").string(base64url::encode(tag_));
    w.endObject();
}

std::string VaultEnvelope::toJson() const
{
    // Built directly rather than through the writer: every member is an identifier, an integer
    // or base64url text, none of which needs escaping, and the ciphertext (up to 11 MB of text)
    // is encoded straight into place. The bytes equal what writeJson produces.
    const std::string revision = std::to_string(binding_.revision());
    const std::string epoch = std::to_string(binding_.keyEpoch());
    const std::string_view purpose = purposeName(purpose_);
    const std::size_t cipherChars = base64url::encodedLength(ciphertext_.size());
    std::string out;
    // The reserve counts the tenant id, the object id and the ciphertext text at their exact
    // lengths, plus a fixed allowance for everything else.
    out.reserve(160 + binding_.tenantId().size() + binding_.objectId().size() + cipherChars);
    out += version_ == EnvelopeVersion::compressed ? R"({"v":2,)" : R"({"v":1,)";
    out += R"("suite":"AES-256-GCM","tenant_id":")";
    out += binding_.tenantId();
    out += R"(","object_id":")";
    out += binding_.objectId();
    out += R"(","revision":)";
    out += revision;
    out += R"(,"key_epoch":)";
    out += epoch;
    out += R"(,"purpose":")";
    out += purpose;
    out += R"(","nonce":")";
    out += base64url::encode(nonce_);
    out += R"(","ciphertext":")";
    // The string first grows by exactly the encoded length, and encodeInto then writes into that
    // new tail in place. cipherChars is the encodedLength of the same byte count, so the tail is
    // filled exactly, with nothing left over.
    const std::size_t at = out.size();
    out.resize(at + cipherChars);
    base64url::encodeInto(ciphertext_, out.data() + at);
    out += R"(","tag":")";
    out += base64url::encode(tag_);
    out += R"("})";
    return out;
}

VaultEnvelope VaultEnvelope::fromJson(const json::Value& o)
{
    // Any missing or extra member gives INVALID_ENVELOPE before any value is read.
    if (!o.hasExactKeys({"v", "suite", "tenant_id", "object_id", "revision", "key_epoch", "purpose", "nonce",
                         "ciphertext", "tag"})) {
        throw VaultFailure(vaultCodes::INVALID_ENVELOPE);
    }
    const json::Value suite = o.get("suite");
    const int version = versionNumber(o.get("v"));
    // An unknown version or suite is UNSUPPORTED_ENVELOPE rather than INVALID_ENVELOPE, and it is
    // checked before the types of the other members.
    if (version == 0 || !suite.isString() || suite.asString() != "AES-256-GCM") {
        throw VaultFailure(vaultCodes::UNSUPPORTED_ENVELOPE);
    }
    const json::Value tenant = o.get("tenant_id"), object = o.get("object_id");
    const json::Value revision = o.get("revision"), epoch = o.get("key_epoch");
    // A revision or key epoch that is a string or a non-integer number is INVALID_ENVELOPE here.
    if (!tenant.isString() || !object.isString() || !revision.isInteger() || !epoch.isInteger()) {
        throw VaultFailure(vaultCodes::INVALID_ENVELOPE);
    }
    const json::Value purposeValue = o.get("purpose");
    if (!purposeValue.isString()) {
        throw VaultFailure(vaultCodes::INVALID_ENVELOPE);
    }
    VaultPurpose purpose;
    if (purposeValue.asString() == "document") {
        purpose = VaultPurpose::document;
    } else if (purposeValue.asString() == "dataKey") {
        purpose = VaultPurpose::dataKey;
    } else {
        throw VaultFailure(vaultCodes::INVALID_ENVELOPE);
    }
    // This runs once the purpose is known, so a version 2 dataKey envelope is called unsupported
    // here before the constructor could call it invalid.
    if (version == 2 && purpose != VaultPurpose::document) {
        throw VaultFailure(vaultCodes::UNSUPPORTED_ENVELOPE);
    }
    // The binding is built before the nonce, ciphertext and tag are decoded, so a bad binding is
    // reported ahead of a bad encoding.
    VaultBinding binding(std::string(tenant.asString()), std::string(object.asString()),
                         bindingNumber(revision), bindingNumber(epoch));
    // A nonce, ciphertext or tag that is not a JSON string gives INVALID_ENCODING.
    const auto text = [](const json::Value& v) {
        if (!v.isString()) {
            throw VaultFailure(vaultCodes::INVALID_ENCODING);
        }
        return v.asString();
    };
    const auto nonceBytes = base64url::decode(text(o.get("nonce")), 12);
    auto ciphertext = base64url::decode(text(o.get("ciphertext")));
    const auto tagBytes = base64url::decode(text(o.get("tag")), 16);
    Nonce nonce;
    Tag tag;
    std::copy(nonceBytes.begin(), nonceBytes.end(), nonce.begin());
    std::copy(tagBytes.begin(), tagBytes.end(), tag.begin());
    // Going through the constructor means its size and purpose checks also apply to parsed
    // envelopes. Here the version is 1 or 2, which are exactly the enum's values.
    return VaultEnvelope(std::move(binding), purpose, nonce, std::move(ciphertext), tag,
                         static_cast<EnvelopeVersion>(version));
}

bool VaultEnvelope::operator==(const VaultEnvelope& other) const
{
    return binding_.sameAs(other.binding_) && purpose_ == other.purpose_ && nonce_ == other.nonce_ &&
           ciphertext_ == other.ciphertext_ && tag_ == other.tag_ && version_ == other.version_;
}

std::ostream& operator<<(std::ostream& out, const VaultEnvelope&)
{
    // No field is printed, so logging an envelope never writes its ciphertext, nonce or binding.
    return out << "VaultEnvelope(<encrypted>)";
}

} // namespace korvila
