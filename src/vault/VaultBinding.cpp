/*
 * Validates and compares the four-part identity that a sealed object is bound to.
 */
#include "vault/VaultBinding.h"

#include "vault/VaultFailure.h"

namespace korvila {

bool isVaultIdentifier(std::string_view text)
{
    // Only ASCII letters, digits, '_' and '-' are accepted, and the length counts bytes, so any
    // non-ASCII byte fails.
    if (text.empty() || text.size() > 100) {
        return false;
    }
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

VaultBinding::VaultBinding(std::string tenantId, std::string objectId, std::int64_t revision,
                           std::int64_t keyEpoch)
    : tenantId_(std::move(tenantId)), objectId_(std::move(objectId)), revision_(revision), keyEpoch_(keyEpoch)
{
    // Both numbers must lie in 1 to 2^53 - 1; for example, revision 0 or a negative epoch throws
    // INVALID_BINDING.
    if (!isVaultIdentifier(tenantId_) || !isVaultIdentifier(objectId_) || revision_ < 1 ||
        revision_ > maxNumber || keyEpoch_ < 1 || keyEpoch_ > maxNumber) {
        throw VaultFailure(vaultCodes::INVALID_BINDING);
    }
}

bool VaultBinding::sameAs(const VaultBinding& other) const
{
    return tenantId_ == other.tenantId_ && objectId_ == other.objectId_ && revision_ == other.revision_ &&
           keyEpoch_ == other.keyEpoch_;
}

} // namespace korvila
