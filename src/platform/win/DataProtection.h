#pragma once
// The system's user data protection (CryptProtectData / CryptUnprotectData): bytes protected here
// can be read back only by the same Windows user, with the same entropy. No user interface is
// ever shown (CRYPTPROTECT_UI_FORBIDDEN) and the result is bound to the user, not the machine.
// Every native copy of the input, the entropy and the output is zeroed before it is freed.

#include <cstdint>
#include <span>
#include <vector>

namespace korvila::win {

// Throw WinError when the system refuses: "protect" or "unprotect" with the system's error code.
std::vector<std::uint8_t> protectForUser(std::span<const std::uint8_t> plaintext,
                                         std::span<const std::uint8_t> entropy);
std::vector<std::uint8_t> unprotectForUser(std::span<const std::uint8_t> protectedBytes,
                                           std::span<const std::uint8_t> entropy);

} // namespace korvila::win
