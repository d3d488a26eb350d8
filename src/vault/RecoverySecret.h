#pragma once
// The owner's recovery secret: 32 random bytes used directly as the AES-256-GCM key that seals
// the data key. Its text form, the recovery code, is "KVL1." followed by the unpadded base64url
// of the bytes (48 characters). Prints only as "RecoverySecret(<redacted>)".

#include "vault/SecretBytes.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace korvila {

class RecoverySecret
{
public:
    static constexpr std::string_view codePrefix = "KVL1.";

    // Made by VaultCipher::newRecoverySecret or fromOwnerInput; throws "INVALID_RECOVERY_CODE"
    // unless the key has 32 bytes.
    explicit RecoverySecret(SecretBytes key);

    // Reads a code typed or pasted by the owner: every white-space character (Unicode spaces,
    // tabs, line breaks, no-break spaces) is ignored; then the exact prefix and 32 bytes of
    // canonical unpadded base64url. Anything else is "INVALID_RECOVERY_CODE".
    static RecoverySecret fromOwnerInput(std::string_view text);
    // The 48-character recovery code; a secret itself, shown only to the owner.
    std::string exportForOwner() const;

    const SecretBytes& key() const { return key_; }

private:
    SecretBytes key_;
};

std::ostream& operator<<(std::ostream& out, const RecoverySecret&);

} // namespace korvila
