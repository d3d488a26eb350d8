#pragma once
// Identifiers: the lower-case text of a random version-4 UUID.

#include <array>
#include <functional>
#include <string>

namespace korvila {

// 36 characters, groups of 8-4-4-4-12 hexadecimal digits, version 4, variant 1, drawn from
// OpenSSL's secure random source. Safe to call from any thread.
std::string newKorvilaId();

// The UUID text of 16 random bytes, with the version (4) and variant (1) bits set.
std::string uuidV4Text(std::array<unsigned char, 16> bytes);

// An injectable identifier source (the rules' `newId`).
using IdSource = std::function<std::string()>;

} // namespace korvila
