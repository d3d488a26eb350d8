#include "vault/VaultBinding.h"

#include "vault/VaultFailure.h"

namespace korvila {

bool isVaultIdentifier(std::string_view text)
{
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
    : m_tenantId(std::move(tenantId)), m_objectId(std::move(objectId)), m_revision(revision),
      m_keyEpoch(keyEpoch)
{
    if (!isVaultIdentifier(m_tenantId) || !isVaultIdentifier(m_objectId) || m_revision < 1 ||
        m_revision > maxNumber || m_keyEpoch < 1 || m_keyEpoch > maxNumber) {
        throw VaultFailure("INVALID_BINDING");
    }
}

bool VaultBinding::sameAs(const VaultBinding& other) const
{
    return m_tenantId == other.m_tenantId && m_objectId == other.m_objectId &&
           m_revision == other.m_revision && m_keyEpoch == other.m_keyEpoch;
}

} // namespace korvila
