#pragma once
// Random values, hashes and text forms the service needs. Everything comes from OpenSSL.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvila::server {

// `n` bytes from the operating system's secure random source; throws on failure.
std::string randomBytes(std::size_t n);
// Unpadded base64url.
std::string base64url(std::string_view bytes);
// Lower-case hexadecimal SHA-256.
std::string sha256Hex(std::string_view data);
// 256 random bits as 43 base64url characters: tokens and e-mail codes.
std::string newSecret();
// Lower-case text of a random version-4 UUID.
std::string newUuid();
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace korvila::server
