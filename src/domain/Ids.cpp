/*
 * Makes identifiers: newKorvilaId takes 16 bytes from OpenSSL's RAND_bytes and throws if it fails,
 * and uuidV4Text writes them as lower-case hex with dashes.
 */
#include "domain/Ids.h"

#include <openssl/rand.h>
#include <stdexcept>

namespace korvila {

std::string uuidV4Text(std::array<unsigned char, 16> b)
{
    // The high nibble of byte 6 becomes 4 (version) and the top two bits of byte 8 become 10
    // (variant).
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0F]);
    }
    return out;
}

std::string newKorvilaId()
{
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), int(b.size())) != 1)
        throw std::runtime_error("secure random source failed");
    return uuidV4Text(b);
}

} // namespace korvila
