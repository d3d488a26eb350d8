/*
 * Trims white space from both ends of UTF-8 text without copying: spaceAtFront recognises one
 * space character at the start of a view, and spaceAtBack reuses it on the last one, two or three
 * bytes.
 */
#include "domain/Text.h"

namespace korvila {

namespace {

// Length of the white-space character at the start of `s`, or 0.
std::size_t spaceAtFront(std::string_view s)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty())
        return 0;
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0))
        return 2;
    if (s.size() < 3)
        return 0;
    const unsigned cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    // Only a well-formed three-byte sequence can be one of the listed separators.
    if ((c & 0xF0) != 0xE0 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80)
        return 0;
    if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
        cp == 0x205F || cp == 0x3000 || cp == 0xFEFF)
        return 3;
    return 0;
}

std::size_t spaceAtBack(std::string_view s)
{
    for (std::size_t len : {std::size_t(1), std::size_t(2), std::size_t(3)}) {
        if (s.size() < len)
            break;
        // Shorter tails are tried first; a lone trailing byte such as A0 is no one-byte space, so
        // the longer forms are still found.
        if (spaceAtFront(s.substr(s.size() - len)) == len)
            return len;
    }
    return 0;
}

} // namespace

std::string_view trimmed(std::string_view s)
{
    while (std::size_t n = spaceAtFront(s))
        s.remove_prefix(n);
    while (std::size_t n = spaceAtBack(s))
        s.remove_suffix(n);
    return s;
}

} // namespace korvila
