#pragma once
// What the account service keeps for a business: the data key sealed under the owner's recovery
// secret ("recovery") and the key-check document sealed under the data key ("check"). Prints only
// as "EnrollmentBundle(<encrypted>)".

#include "vault/RecoverySecret.h"
#include "vault/SecretBytes.h"
#include "vault/VaultEnvelope.h"

#include <iosfwd>
#include <string>

namespace korvila {

class VaultCipher;

class EnrollmentBundle
{
public:
    EnrollmentBundle(VaultEnvelope recovery, VaultEnvelope check);

    const VaultEnvelope& recovery() const { return recovery_; }
    const VaultEnvelope& check() const { return check_; }

    // {"recovery": ..., "check": ...} as compact JSON text.
    std::string toJson() const;
    void writeJson(json::Writer& writer) const;
    // Reads the service's bundle for `tenantId`; "INVALID_ENROLLMENT" for the wrong members,
    // identity, purpose or ciphertext size; envelope failures pass through.
    static EnrollmentBundle parse(const json::Value& object, const std::string& tenantId);

    // The key-check document of a business: {"type":"korvila-key-check","v":1,"tenant_id":...}.
    static std::string checkDocument(const std::string& tenantId);
    // The binding of the key check: (tenant id, "vault-key-check", 1, 1).
    static VaultBinding checkBinding(const std::string& tenantId);
    // Proves that `key` is the business's data key: opens the check envelope ("AUTHENTICATION_FAILED"
    // for another key) and compares the document ("INVALID_KEY_CHECK").
    static void verify(const SecretBytes& key, const EnrollmentBundle& bundle);
    // True when both envelopes have the same JSON form.
    static bool sameBundle(const EnrollmentBundle& a, const EnrollmentBundle& b);

private:
    VaultEnvelope recovery_;
    VaultEnvelope check_;
};

std::ostream& operator<<(std::ostream& out, const EnrollmentBundle&);

// A prepared, not yet confirmed enrollment, kept in memory only: the new data key, the recovery
// secret and the bundle built from them. Prints only as "EnrollmentDraft(<redacted>)".
class EnrollmentDraft
{
public:
    EnrollmentDraft(SecretBytes dataKey, RecoverySecret secret, EnrollmentBundle bundle);
    // Makes a fresh data key and recovery secret for `tenantId` and seals the bundle.
    static EnrollmentDraft create(const VaultCipher& cipher, const std::string& tenantId);

    const SecretBytes& dataKey() const { return dataKey_; }
    const RecoverySecret& secret() const { return secret_; }
    const EnrollmentBundle& bundle() const { return bundle_; }
    std::string ownerRecoveryCode() const;

private:
    SecretBytes dataKey_;
    RecoverySecret secret_;
    EnrollmentBundle bundle_;
};

std::ostream& operator<<(std::ostream& out, const EnrollmentDraft&);

} // namespace korvila
