/*
 * Holds the owner's 32-byte recovery secret and converts it to and from the recovery code, which
 * is the prefix KVL1. followed by unpadded base64url. fromOwnerInput strips each white-space
 * sequence that whiteSpaceLength recognizes, checks the prefix and decodes the rest.
 * exportForOwner performs the reverse.
 */
#include "vault/RecoverySecret.h"

#include "vault/Base64Url.h"
#include "vault/VaultFailure.h"

#include <openssl/crypto.h>
#include <ostream>

namespace korvila {
namespace {

// Length of the UTF-8 sequence at `s` if it encodes a white-space character (Unicode White_Space
// plus U+FEFF), else 0.
std::size_t whiteSpaceLength(std::string_view s)
{
    // Callers pass a non-empty view, so reading the first byte stays in range; the longer
    // sequences check the size before reading further bytes.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if ((c >= 0x09 && c <= 0x0d) || c == 0x20) {
        return 1;
    }
    if (c == 0xc2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) {
        return 2; // U+0085, U+00A0
    }
    if (s.size() < 3) {
        return 0;
    }
    const unsigned char c1 = b(1), c2 = b(2);
    if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) {
        return 3; // U+1680
    }
    if (c == 0xe2 && c1 == 0x80 && (c2 <= 0x8a || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) {
        return 3; // U+2000-200A, U+2028, U+2029, U+202F
    }
    if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) {
        return 3; // U+205F
    }
    if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) {
        return 3; // U+3000
    }
    if (c == 0xef && c1 == 0xbb && c2 == 0xbf) {
        return 3; // U+FEFF
    }
    return 0;
}

} // namespace

RecoverySecret::RecoverySecret(SecretBytes key) : key_(std::move(key))
{
    if (key_.size() != 32) {
        throw VaultFailure(vaultCodes::INVALID_RECOVERY_CODE);
    }
}

RecoverySecret RecoverySecret::fromOwnerInput(std::string_view text)
{
    // The code is a secret: the compacted copy lives in a wiped buffer.
    SecretBytes compact(text.size());
    std::size_t n = 0;
    // The compacted code is never longer than the input, so text.size() bytes suffice. Bytes that
    // start no white-space sequence are copied one at a time, so "KVL1. ab\ncd" becomes
    // "KVL1.abcd".
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t skip = whiteSpaceLength(text.substr(i));
        if (skip) {
            i += skip;
        } else {
            compact.data()[n++] = static_cast<std::uint8_t>(text[i++]);
        }
    }
    const std::string_view code = compact.text().substr(0, n);
    // The prefix match is exact and case-sensitive, and it is checked only after white space has
    // been removed.
    if (code.substr(0, codePrefix.size()) != codePrefix) {
        throw VaultFailure(vaultCodes::INVALID_RECOVERY_CODE);
    }
    try {
        return RecoverySecret(base64url::decodeSecret(code.substr(codePrefix.size()), 32, 32));
    } catch (const VaultFailure&) {
        throw VaultFailure(vaultCodes::INVALID_RECOVERY_CODE);
    }
}

std::string RecoverySecret::exportForOwner() const
{
    std::string code(codePrefix);
    code += base64url::encode(key_.bytes());
    return code;
}

std::ostream& operator<<(std::ostream& out, const RecoverySecret&)
{
    return out << "RecoverySecret(<redacted>)";
}

} // namespace korvila
