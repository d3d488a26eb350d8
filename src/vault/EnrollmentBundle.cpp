/*
 * Builds, serializes, parses and verifies a business's enrollment bundle. The bundle holds two
 * envelopes: a recovery envelope with the data key sealed under the owner's recovery secret, and a
 * check envelope with a small key-check document sealed under that data key.
 * EnrollmentDraft::create makes a fresh key and secret through VaultCipher and seals both
 * envelopes. parse rebuilds a bundle from the service's JSON and checks each envelope's tenant,
 * object, revision, epoch, purpose and ciphertext size. verify proves a candidate key by opening
 * the check envelope and comparing its document with checkDocument.
 */
#include "vault/EnrollmentBundle.h"

#include "vault/Base64Url.h"
#include "vault/VaultCipher.h"
#include "vault/VaultFailure.h"

#include "json/Json.h"
#include <ostream>

namespace korvila {
namespace {

[[noreturn]] void invalidEnrollment()
{
    throw VaultFailure(vaultCodes::INVALID_ENROLLMENT);
}

// Both envelopes of a bundle must carry the expected tenant with revision 1 and key epoch 1; any
// other value, including another tenant's id, is INVALID_ENROLLMENT.
void checkIdentity(const VaultEnvelope& e, const std::string& tenantId)
{
    if (e.binding().tenantId() != tenantId || e.binding().revision() != 1 || e.binding().keyEpoch() != 1) {
        invalidEnrollment();
    }
}

} // namespace

EnrollmentBundle::EnrollmentBundle(VaultEnvelope recovery, VaultEnvelope check)
    : recovery_(std::move(recovery)), check_(std::move(check))
{
}

void EnrollmentBundle::writeJson(json::Writer& w) const
{
    w.beginObject();
    w.key("recovery");
    recovery_.writeJson(w);
    w.key("check");
    check_.writeJson(w);
    w.endObject();
}

std::string EnrollmentBundle::toJson() const
{
    json::Writer w;
    writeJson(w);
    return w.take();
}

EnrollmentBundle EnrollmentBundle::parse(const json::Value& o, const std::string& tenantId)
{
    // Exactly these two members, each an object, are required before either envelope is parsed;
    // failures thrown by VaultEnvelope::fromJson pass through unchanged.
    if (!o.hasExactKeys({"recovery", "check"}) || !o.get("recovery").isObject() ||
        !o.get("check").isObject()) {
        invalidEnrollment();
    }
    VaultEnvelope recovery = VaultEnvelope::fromJson(o.get("recovery"));
    VaultEnvelope check = VaultEnvelope::fromJson(o.get("check"));
    checkIdentity(recovery, tenantId);
    checkIdentity(check, tenantId);
    // The recovery ciphertext is the data key encrypted byte for byte, so its encoding must be
    // exactly 43 characters, as for a 32-byte key.
    if (recovery.binding().objectId() != "recovery-data-key" || recovery.purpose() != VaultPurpose::dataKey ||
        base64url::encodedLength(recovery.ciphertext().size()) != 43) {
        invalidEnrollment();
    }
    // The check ciphertext is only capped at 4096 encoded characters, which bounds what verify
    // later decrypts.
    if (check.binding().objectId() != "vault-key-check" || check.purpose() != VaultPurpose::document ||
        base64url::encodedLength(check.ciphertext().size()) > 4096) {
        invalidEnrollment();
    }
    return EnrollmentBundle(std::move(recovery), std::move(check));
}

std::string EnrollmentBundle::checkDocument(const std::string& tenantId)
{
    json::Writer w;
    w.beginObject();
    w.key("type").string("korvila-key-check");
    w.key("v").integer(1);
    w.key("tenant_id").string(tenantId);
    w.endObject();
    return w.take();
}

VaultBinding EnrollmentBundle::checkBinding(const std::string& tenantId)
{
    return VaultBinding(tenantId, "vault-key-check", 1, 1);
}

void EnrollmentBundle::verify(const SecretBytes& key, const EnrollmentBundle& bundle)
{
    // The tenant is taken from the bundle itself, and parse has already matched it to the expected
    // one; open refuses with CONTEXT_MISMATCH unless the envelope carries exactly checkBinding of
    // it.
    const std::string& tenantId = bundle.check_.binding().tenantId();
    const json::Document opened = VaultCipher().openDocument(bundle.check_, key, checkBinding(tenantId));
    const json::Value root = opened.root();
    // Same member count, and every member of the expected document present with an equal value.
    const auto equalsText = [&](std::string_view k, std::string_view expected) {
        const auto v = root.find(k);
        return v && v->isString() && v->asString() == expected;
    };
    const auto v = root.find("v");
    // The version must equal 1 numerically, so both 1 and 1.0 pass; an integer that the parser
    // flags as large unsigned is refused.
    const bool versionOne =
        v && v->isNumber() && v->asDouble() == 1.0 && (!v->isInteger() || !v->isLargeUnsigned());
    // Because the keys must match exactly and each member is compared, a document with an extra,
    // missing or altered member fails as INVALID_KEY_CHECK.
    if (!root.hasExactKeys({"type", "v", "tenant_id"}) || !equalsText("type", "korvila-key-check") ||
        !versionOne || !equalsText("tenant_id", tenantId)) {
        throw VaultFailure(vaultCodes::INVALID_KEY_CHECK);
    }
}

bool EnrollmentBundle::sameBundle(const EnrollmentBundle& a, const EnrollmentBundle& b)
{
    return a.recovery_ == b.recovery_ && a.check_ == b.check_;
}

std::ostream& operator<<(std::ostream& out, const EnrollmentBundle&)
{
    return out << "EnrollmentBundle(<encrypted>)";
}

EnrollmentDraft::EnrollmentDraft(SecretBytes dataKey, RecoverySecret secret, EnrollmentBundle bundle)
    : dataKey_(std::move(dataKey)), secret_(std::move(secret)), bundle_(std::move(bundle))
{
}

EnrollmentDraft EnrollmentDraft::create(const VaultCipher& cipher, const std::string& tenantId)
{
    SecretBytes dataKey = cipher.newDataKey();
    RecoverySecret secret = cipher.newRecoverySecret();
    // The new data key is sealed under the new secret, and the check document is then sealed under
    // that data key; verify later relies on this pair.
    VaultEnvelope recovery = cipher.wrapForRecovery(dataKey, secret, tenantId);
    VaultEnvelope check = cipher.sealDocumentText(EnrollmentBundle::checkDocument(tenantId),
                                                  EnrollmentBundle::checkBinding(tenantId), dataKey);
    return EnrollmentDraft(std::move(dataKey), std::move(secret),
                           EnrollmentBundle(std::move(recovery), std::move(check)));
}

std::string EnrollmentDraft::ownerRecoveryCode() const
{
    return secret_.exportForOwner();
}

std::ostream& operator<<(std::ostream& out, const EnrollmentDraft&)
{
    return out << "EnrollmentDraft(<redacted>)";
}

} // namespace korvila
