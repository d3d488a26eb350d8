#include "vault/Base64Url.h"

#include "vault/VaultFailure.h"

#include <array>
#include <cstring>

namespace korvila::base64url {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> makeTable()
{
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return t;
}
constexpr auto table = makeTable();

// Decoding tables with each character's six bits already in place for its position in a group
// of four; an invalid character sets bit 24, which no valid group reaches.
constexpr std::uint32_t badBit = 0x01000000u;
struct ShiftTables
{
    std::uint32_t d[4][256];
};
constexpr ShiftTables makeShiftTables()
{
    ShiftTables t{};
    for (int c = 0; c < 256; ++c) {
        const int v = table[c];
        for (int k = 0; k < 4; ++k) {
            t.d[k][c] = v < 0 ? badBit : std::uint32_t(v) << (18 - 6 * k);
        }
    }
    return t;
}
constexpr ShiftTables shift = makeShiftTables();

// Two output characters for every 12-bit group, so each three input bytes cost two lookups.
struct PairTable
{
    char pairs[4096][2];
};
constexpr PairTable makePairs()
{
    PairTable t{};
    for (int i = 0; i < 4096; ++i) {
        t.pairs[i][0] = alphabet[i >> 6];
        t.pairs[i][1] = alphabet[i & 63];
    }
    return t;
}
constexpr PairTable pairTable = makePairs();

[[noreturn]] void invalid()
{
    throw VaultFailure(vaultCodes::INVALID_ENCODING);
}

} // namespace

void encodeInto(std::span<const std::uint8_t> in, char* out)
{
    const std::size_t n = in.size();
    const std::uint8_t* p = in.data();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
        std::memcpy(out, pairTable.pairs[v >> 12], 2);
        std::memcpy(out + 2, pairTable.pairs[v & 0xfff], 2);
        out += 4;
    }
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t(p[i]) << 16;
        out[0] = alphabet[(v >> 18) & 63];
        out[1] = alphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
        out[0] = alphabet[(v >> 18) & 63];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = alphabet[(v >> 6) & 63];
    }
}

namespace {

// Checks the unpadded canonical rules and returns the decoded byte count.
std::size_t checkedSize(std::string_view text, std::optional<std::size_t> length, std::size_t maxLength)
{
    if (text.size() > encodedLength(maxLength)) {
        invalid();
    }
    if (text.size() % 4 == 1) {
        invalid();
    }
    const std::size_t bytes = text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1);
    if (bytes > maxLength || (length && bytes != *length)) {
        invalid();
    }
    return bytes;
}

// Decodes canonical unpadded text into `out`, which holds exactly the decoded size.
void decodeInto(std::string_view text, std::uint8_t* out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Errors are gathered and checked once: the loop has no branch per group.
    std::uint32_t errors = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint32_t v =
            shift.d[0][s[i]] | shift.d[1][s[i + 1]] | shift.d[2][s[i + 2]] | shift.d[3][s[i + 3]];
        errors |= v;
        out[0] = std::uint8_t(v >> 16);
        out[1] = std::uint8_t(v >> 8);
        out[2] = std::uint8_t(v);
        out += 3;
    }
    if (errors & badBit) {
        invalid();
    }
    const std::size_t rest = n - i;
    if (rest == 2) {
        const int a = table[s[i]], b = table[s[i + 1]];
        if ((a | b) < 0 || (b & 0x0f) != 0) {
            invalid();
        }
        out[0] = std::uint8_t((a << 2) | (b >> 4));
    } else if (rest == 3) {
        const int a = table[s[i]], b = table[s[i + 1]], c = table[s[i + 2]];
        if ((a | b | c) < 0 || (c & 0x03) != 0) {
            invalid();
        }
        out[0] = std::uint8_t((a << 2) | (b >> 4));
        out[1] = std::uint8_t(((b & 0x0f) << 4) | (c >> 2));
    }
}

} // namespace

std::string encode(std::span<const std::uint8_t> bytes)
{
    std::string out(encodedLength(bytes.size()), '\0');
    encodeInto(bytes, out.data());
    return out;
}

std::string encodePadded(std::span<const std::uint8_t> bytes)
{
    // Sized once: growing the string would leave the unpadded text (a key, in the device key
    // record) behind in the freed buffer.
    const std::size_t unpadded = encodedLength(bytes.size());
    std::string out((unpadded + 3) / 4 * 4, '=');
    encodeInto(bytes, out.data());
    return out;
}

std::vector<std::uint8_t> decode(std::string_view text, std::optional<std::size_t> length,
                                 std::size_t maxLength)
{
    std::vector<std::uint8_t> out(checkedSize(text, length, maxLength));
    decodeInto(text, out.data());
    return out;
}

SecretBytes decodeSecret(std::string_view text, std::optional<std::size_t> length, std::size_t maxLength)
{
    SecretBytes out(checkedSize(text, length, maxLength));
    decodeInto(text, out.data());
    return out;
}

SecretBytes decodePaddedSecret(std::string_view text, std::size_t length)
{
    // The padded text of `length` bytes has a fixed size; strip exactly the padding the encoder
    // writes and decode the rest canonically.
    const std::size_t unpadded = encodedLength(length);
    const std::size_t padded = (unpadded + 3) / 4 * 4;
    if (text.size() != padded) {
        invalid();
    }
    for (std::size_t i = unpadded; i < padded; ++i) {
        if (text[i] != '=') {
            invalid();
        }
    }
    return decodeSecret(text.substr(0, unpadded), length, length);
}

} // namespace korvila::base64url
