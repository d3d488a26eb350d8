#pragma once
// Base64url (RFC 4648 section 5). The vault's binary fields use the unpadded form and accept only
// the canonical text of a byte string: no padding, no white space, no "+" or "/", no length of
// 1 modulo 4 and no non-zero unused trailing bits, so every byte string has exactly one text.
// The device key record uses the padded form, equally canonical.
// Every refusal throws VaultFailure "INVALID_ENCODING".

#include "vault/SecretBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvila::base64url {

inline constexpr std::size_t defaultMaxLength = 8388608;

// Characters of the unpadded text of `bytes` bytes.
constexpr std::size_t encodedLength(std::size_t bytes)
{
    return (4 * bytes + 2) / 3;
}

std::string encode(std::span<const std::uint8_t> bytes);
// Writes the unpadded text (encodedLength(bytes.size()) characters) to `out`.
void encodeInto(std::span<const std::uint8_t> bytes, char* out);
std::string encodePadded(std::span<const std::uint8_t> bytes);

// `length`: exact byte count required, if given; `maxLength`: largest accepted byte count.
std::vector<std::uint8_t> decode(std::string_view text, std::optional<std::size_t> length = std::nullopt,
                                 std::size_t maxLength = defaultMaxLength);
// The same rules, decoding into a buffer that is wiped when released.
SecretBytes decodeSecret(std::string_view text, std::optional<std::size_t> length = std::nullopt,
                         std::size_t maxLength = defaultMaxLength);
// The canonical padded text (a multiple of four characters, "=" only as the encoder puts it).
SecretBytes decodePaddedSecret(std::string_view text, std::size_t length);

} // namespace korvila::base64url
