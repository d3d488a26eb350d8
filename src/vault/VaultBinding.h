#pragma once
// The identity a sealed object is bound to: business (tenant), object, revision and key epoch.
// Immutable and validated on construction ("INVALID_BINDING").

#include <cstdint>
#include <string>
#include <string_view>

namespace korvila {

// 1 to 100 characters from A-Z, a-z, 0-9, "_" and "-".
bool isVaultIdentifier(std::string_view text);

class VaultBinding
{
public:
    static constexpr std::int64_t maxNumber = 9007199254740991; // 2^53 - 1

    // Checks tenant id, object id, then the two numbers; throws VaultFailure "INVALID_BINDING".
    VaultBinding(std::string tenantId, std::string objectId, std::int64_t revision, std::int64_t keyEpoch);

    const std::string& tenantId() const { return tenantId_; }
    const std::string& objectId() const { return objectId_; }
    std::int64_t revision() const { return revision_; }
    std::int64_t keyEpoch() const { return keyEpoch_; }

    bool sameAs(const VaultBinding& other) const;
    bool operator==(const VaultBinding& other) const { return sameAs(other); }

private:
    std::string tenantId_;
    std::string objectId_;
    std::int64_t revision_;
    std::int64_t keyEpoch_;
};

} // namespace korvila
