/*
 * Maps UTF-8 text to upper or lower case one code point at a time, and checks and counts UTF-8.
 * mapText walks the text with decodeAt, passes each decoded code point through toUpper or toLower
 * and writes it back with encode; bytes that do not decode are copied unchanged. The case tables
 * use fixed offsets for ASCII, Latin-1, Greek and Cyrillic, and even/odd rules for the Latin
 * Extended-A pairs. isValidUtf8 is a separate scan, stricter than decodeAt, and characterCount
 * counts the steps decodeAt takes.
 */
#include "domain/RulesText.h"

#include <cstdint>

namespace korvila {

namespace {

// The code point at `pos` and its length in bytes; an invalid sequence yields its first byte,
// flagged so that it is copied unchanged.
struct Decoded
{
    char32_t cp;
    std::size_t length;
    bool valid;
};

// Checks only the lead-byte pattern and that enough continuation bytes follow; the stricter limits
// are in isValidUtf8. A failed sequence yields length 1, so callers always move forward.
Decoded decodeAt(std::string_view s, std::size_t pos)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const unsigned char c = b(0);
    // Stops at the end of the text, so a sequence cut off there is reported invalid instead of
    // read past.
    const auto cont = [&](std::size_t n) {
        for (std::size_t i = 1; i <= n; ++i)
            if (pos + i >= s.size() || (b(i) & 0xC0) != 0x80)
                return false;
        return true;
    };
    if (c < 0x80)
        return {c, 1, true};
    if ((c & 0xE0) == 0xC0 && cont(1))
        return {char32_t(((c & 0x1Fu) << 6) | (b(1) & 0x3Fu)), 2, true};
    if ((c & 0xF0) == 0xE0 && cont(2))
        return {char32_t(((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu)), 3, true};
    if ((c & 0xF8) == 0xF0 && cont(3))
        return {
            char32_t(((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu)),
            4, true};
    return {c, 1, false};
}

// Uses the shortest form for the value: one byte below U+0080, two below U+0800, three below
// U+10000, otherwise four.
void encode(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Latin Extended-A pairs: in these ranges the capital is the even code point, elsewhere in
// U+0100..U+017F (where pairs exist) the odd one is the capital.
bool oddCapitalRange(char32_t cp)
{
    return (cp >= 0x0139 && cp <= 0x0148) || (cp >= 0x0179 && cp <= 0x017E);
}

bool pairedRange(char32_t cp)
{
    return (cp >= 0x0100 && cp <= 0x012F) || (cp >= 0x0132 && cp <= 0x0137) ||
           (cp >= 0x0139 && cp <= 0x0148) || (cp >= 0x014A && cp <= 0x0177) || (cp >= 0x0179 && cp <= 0x017E);
}

char32_t toUpper(char32_t cp)
{
    if (cp >= 'a' && cp <= 'z')
        return cp - 0x20;
    // Latin-1 small letters sit 0x20 above their capitals; 0xF7, the division sign, has no case.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
        return cp - 0x20;
    if (cp == 0xFF)
        return 0x178;
    if (cp == 0x131)
        return 'I';
    if (cp == 0x17F)
        return 'S';
    // Example: U+0101 is odd outside the swapped ranges, so it maps to U+0100; U+013A is even
    // inside one, so it maps to U+0139.
    if (pairedRange(cp)) {
        const bool lower = oddCapitalRange(cp) ? (cp % 2 == 0) : (cp % 2 == 1);
        return lower ? cp - 1 : cp;
    }
    if (cp >= 0x3B1 && cp <= 0x3C9)
        return cp == 0x3C2 ? 0x3A3 : cp - 0x20;
    if (cp >= 0x430 && cp <= 0x44F)
        return cp - 0x20;
    // These Cyrillic letters are 0x50 above their capitals, not 0x20.
    if (cp >= 0x450 && cp <= 0x45F)
        return cp - 0x50;
    return cp;
}

char32_t toLower(char32_t cp)
{
    if (cp >= 'A' && cp <= 'Z')
        return cp + 0x20;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
        return cp + 0x20;
    if (cp == 0x178)
        return 0xFF;
    if (cp == 0x130)
        return 'i';
    if (pairedRange(cp)) {
        const bool upper = oddCapitalRange(cp) ? (cp % 2 == 1) : (cp % 2 == 0);
        return upper ? cp + 1 : cp;
    }
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2)
        return cp + 0x20;
    if (cp >= 0x410 && cp <= 0x42F)
        return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F)
        return cp + 0x50;
    return cp;
}

template <class Map> std::string mapText(std::string_view text, Map map)
{
    std::string out;
    // Only an estimate: a mapped character may change byte length, for example U+0131 (two bytes)
    // becomes the one-byte I.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decodeAt(text, pos);
        if (d.valid)
            encode(map(d.cp), out);
        else
            out.append(text.substr(pos, d.length));
        pos += d.length;
    }
    return out;
}

} // namespace

std::string upperText(std::string_view text)
{
    return mapText(text, toUpper);
}

std::string lowerText(std::string_view text)
{
    return mapText(text, toLower);
}

bool isValidUtf8(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        std::size_t length;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                lo = 0xA0; // no overlong form
            if (c == 0xED)
                hi = 0x9F; // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            // Stray continuation bytes, C0 and C1 (only overlong two-byte forms) and F5..FF
            // (beyond U+10FFFF) cannot start a well-formed sequence.
            return false;
        }
        // The length check comes first, so no byte past the end is read. Example: ED A0 80, a
        // surrogate, fails because A0 is above 0x9F.
        if (i + length > text.size() || byte(i + 1) < lo || byte(i + 1) > hi)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // An invalid byte counts as one character, just as mapText copies it as one unit.
        pos += decodeAt(text, pos).length;
        ++n;
    }
    return n;
}

} // namespace korvila
