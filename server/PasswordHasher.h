#pragma once
// Argon2id password hashes in the PHC string form ("$argon2id$v=19$m=...,t=...,p=...$salt$hash").

#include <cstdint>
#include <string>
#include <string_view>

namespace korvila::server {

struct Argon2Cost
{
    std::uint32_t memoryKiB = 19456; // 19 MiB
    std::uint32_t passes = 2;
    std::uint32_t lanes = 1;
};

class PasswordHasher
{
public:
    explicit PasswordHasher(Argon2Cost cost = {}) : cost_(cost) {}
    std::string hash(std::string_view password) const;
    // False for a wrong password and for a string that is not an Argon2id hash.
    bool verify(std::string_view encoded, std::string_view password) const;
    // True when the stored hash was made with a lower cost than the current one.
    bool needsRehash(std::string_view encoded) const;
    const Argon2Cost& cost() const { return cost_; }

private:
    Argon2Cost cost_;
};

} // namespace korvila::server
