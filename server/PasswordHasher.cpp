/*
 * Hashes and checks passwords with Argon2id using the configured cost. `needsRehash` compares the
 * cost recorded in a stored string with the current cost, so an older, cheaper hash can be
 * replaced after a successful verify.
 */
#include "PasswordHasher.h"

#include "Crypto.h"

#include <argon2.h>
#include <charconv>
#include <stdexcept>

namespace korvila::server {

std::string PasswordHasher::hash(std::string_view password) const
{
    auto salt = randomBytes(16);
    // Sized for a 16-byte salt and a 32-byte hash, matching the two calls around it; the length
    // includes a terminating NUL.
    std::size_t len = argon2_encodedlen(cost_.passes, cost_.memoryKiB, cost_.lanes, 16, 32, Argon2_id);
    std::string out(len, '\0');
    int rc = argon2id_hash_encoded(cost_.passes, cost_.memoryKiB, cost_.lanes, password.data(),
                                   password.size(), salt.data(), salt.size(), 32, out.data(), out.size());
    if (rc != ARGON2_OK)
        throw std::runtime_error(std::string("argon2: ") + argon2_error_message(rc));
    // Trims at the terminator so the string holds only the encoded hash.
    out.resize(out.find('\0'));
    return out;
}

bool PasswordHasher::verify(std::string_view encoded, std::string_view password) const
{
    // Rejects other Argon2 variants and foreign strings before the library sees them.
    if (!encoded.starts_with("$argon2id$"))
        return false;
    // The library reads a NUL-terminated string, which a string_view does not promise.
    std::string copy(encoded);
    return argon2id_verify(copy.c_str(), password.data(), password.size()) == ARGON2_OK;
}

bool PasswordHasher::needsRehash(std::string_view encoded) const
{
    // "$argon2id$v=19$m=19456,t=2,p=1$..."
    auto read = [&](std::string_view key) -> std::uint32_t {
        auto at = encoded.find(key);
        if (at == std::string_view::npos)
            return 0;
        std::uint32_t v = 0;
        auto start = encoded.data() + at + key.size();
        // A key that is absent reads as 0, and 0 is below any nonzero cost, so such a string needs
        // rehashing.
        std::from_chars(start, encoded.data() + encoded.size(), v);
        return v;
    };
    // With "m=19456,t=2,p=1" and the default cost, no value is lower and the result is false; with
    // "t=1" it is true.
    return !encoded.starts_with("$argon2id$v=19$") || read("$m=") < cost_.memoryKiB ||
           read(",t=") < cost_.passes || read(",p=") < cost_.lanes;
}

} // namespace korvila::server
