#pragma once
// Small text helpers shared by the model, the codec and the rules.

#include <string_view>

namespace korvila {

// The text without leading and trailing white space (ASCII and the Unicode space separators,
// line and paragraph separators, NEL and the byte-order mark, as a user's editor may insert).
std::string_view trimmed(std::string_view text);
// True when nothing but white space remains.
inline bool isBlank(std::string_view text)
{
    // Most texts start with a printable ASCII character: no need to trim them.
    if (!text.empty() && static_cast<unsigned char>(text[0]) > 0x20 &&
        static_cast<unsigned char>(text[0]) < 0x80)
        return false;
    return trimmed(text).empty();
}

} // namespace korvila
