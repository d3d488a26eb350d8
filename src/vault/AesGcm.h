#pragma once
// The one AES-256-GCM path of the vault (OpenSSL EVP): 32-byte keys, 12-byte nonces, 16-byte
// tags. The cipher, the bundle and the external vector checks all go through these functions.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvila::aesgcm {

inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;

// Writes plaintext.size() bytes to `ciphertext` and 16 bytes to `tag`. Throws VaultFailure
// "CIPHER_FAILURE" if the library refuses (wrong sizes included).
void encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
             std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext,
             std::uint8_t* ciphertext, std::uint8_t* tag);

// Writes ciphertext.size() bytes to `plaintext` and returns true when the tag checks; on a
// failed check returns false and leaves `plaintext` zeroed. Throws "CIPHER_FAILURE" for other
// library errors.
bool decrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
             std::span<const std::uint8_t> aad, std::span<const std::uint8_t> ciphertext,
             std::span<const std::uint8_t> tag, std::uint8_t* plaintext);

// Bytes from the library's cryptographically secure generator; throws "CIPHER_FAILURE".
void randomBytes(std::uint8_t* out, std::size_t size);

} // namespace korvila::aesgcm
