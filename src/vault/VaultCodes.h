#pragma once
// Every code the vault fails with (cipher, envelope, recovery code, bundle, device key store and
// enrollment).

#include <string_view>

namespace korvila::vaultCodes {

// Cipher and envelope.
inline constexpr std::string_view CIPHER_FAILURE = "CIPHER_FAILURE";
inline constexpr std::string_view INVALID_ENCODING = "INVALID_ENCODING";
inline constexpr std::string_view INVALID_BINDING = "INVALID_BINDING";
inline constexpr std::string_view INVALID_DATA_KEY = "INVALID_DATA_KEY";
inline constexpr std::string_view DOCUMENT_TOO_LARGE = "DOCUMENT_TOO_LARGE";
inline constexpr std::string_view CONTEXT_MISMATCH = "CONTEXT_MISMATCH";
inline constexpr std::string_view AUTHENTICATION_FAILED = "AUTHENTICATION_FAILED";
inline constexpr std::string_view INVALID_DOCUMENT = "INVALID_DOCUMENT";
// A compressed document whose zstd frame is broken, truncated or followed by other bytes.
inline constexpr std::string_view INVALID_COMPRESSION = "INVALID_COMPRESSION";
inline constexpr std::string_view INVALID_ENVELOPE = "INVALID_ENVELOPE";
inline constexpr std::string_view UNSUPPORTED_ENVELOPE = "UNSUPPORTED_ENVELOPE";
// Recovery code and enrollment bundle.
inline constexpr std::string_view INVALID_RECOVERY_CODE = "INVALID_RECOVERY_CODE";
inline constexpr std::string_view INVALID_ENROLLMENT = "INVALID_ENROLLMENT";
inline constexpr std::string_view INVALID_KEY_CHECK = "INVALID_KEY_CHECK";
// Device key store.
inline constexpr std::string_view DEVICE_KEY_UNAVAILABLE = "DEVICE_KEY_UNAVAILABLE";
inline constexpr std::string_view DEVICE_KEY_CORRUPT = "DEVICE_KEY_CORRUPT";
inline constexpr std::string_view DEVICE_KEY_CONFLICT = "DEVICE_KEY_CONFLICT";
// Device enrollment.
inline constexpr std::string_view SESSION_CHANGED = "SESSION_CHANGED";
inline constexpr std::string_view ENROLLMENT_BUSY = "ENROLLMENT_BUSY";
inline constexpr std::string_view LOCAL_KEY_WITHOUT_ENROLLMENT = "LOCAL_KEY_WITHOUT_ENROLLMENT";
inline constexpr std::string_view ENROLLMENT_ALREADY_EXISTS = "ENROLLMENT_ALREADY_EXISTS";
inline constexpr std::string_view ENROLLMENT_DRAFT_MISSING = "ENROLLMENT_DRAFT_MISSING";
inline constexpr std::string_view ENROLLMENT_CHANGED = "ENROLLMENT_CHANGED";

} // namespace korvila::vaultCodes
