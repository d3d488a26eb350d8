#include "domain/Nik.h"

#include "domain/RuleViolation.h"

#include <string_view>

namespace korvila {

namespace {

// Length in bytes of the white-space character at `pos` (the same set that `trimmed` removes:
// ASCII, NEL, NBSP, the Unicode space separators, line and paragraph separators, BOM), or 0.
std::size_t whitespaceLengthAt(std::string_view text, std::size_t pos)
{
    if (pos >= text.size()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) -> unsigned {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0x100u;
    };
    const unsigned b0 = byte(0);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) {
        return 1;
    }
    if (b0 == 0xC2) {
        const unsigned b1 = byte(1);
        return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0; // NEL, no-break space
    }
    if (b0 == 0xE1) {
        return (byte(1) == 0x9A && byte(2) == 0x80) ? 3 : 0; // U+1680 ogham space mark
    }
    if (b0 == 0xE2) {
        const unsigned b1 = byte(1);
        const unsigned b2 = byte(2);
        if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
            return 3; // U+2000..U+200A, U+2028, U+2029, U+202F
        }
        if (b1 == 0x81 && b2 == 0x9F) {
            return 3; // U+205F
        }
        return 0;
    }
    if (b0 == 0xE3) {
        return (byte(1) == 0x80 && byte(2) == 0x80) ? 3 : 0; // U+3000 ideographic space
    }
    if (b0 == 0xEF) {
        return (byte(1) == 0xBB && byte(2) == 0xBF) ? 3 : 0; // U+FEFF
    }
    return 0;
}

} // namespace

std::optional<std::string> normalizeNik(const std::optional<std::string>& text)
{
    if (!text) {
        return std::nullopt;
    }
    std::string digits;
    digits.reserve(16);
    bool valid = true;
    std::size_t pos = 0;
    while (pos < text->size()) {
        if (const std::size_t n = whitespaceLengthAt(*text, pos)) {
            pos += n;
            continue;
        }
        const char c = (*text)[pos++];
        if (c < '0' || c > '9') {
            valid = false;
        }
        digits.push_back(c);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    if (!valid || digits.size() != 16) {
        throw RuleViolation("INVALID_NIK");
    }
    return digits;
}

std::string formattedNik(const std::optional<std::string>& text)
{
    std::optional<std::string> nik;
    try {
        nik = normalizeNik(text);
    } catch (const RuleViolation&) {
        // A stored NIK that is not 16 digits (the reader accepts any text) is shown unchanged.
        return *text;
    }
    if (!nik) {
        return {};
    }
    return nik->substr(0, 6) + ' ' + nik->substr(6, 6) + ' ' + nik->substr(12, 4);
}

} // namespace korvila
