#pragma once
// Case mapping and character counts for customer names and stock reasons (UTF-8 text).
//
// Names are mostly ASCII; the mapping also covers Latin-1, Latin Extended-A, basic Greek and
// Cyrillic letters, one code point to one code point. Other characters (and bytes that are not
// valid UTF-8) are kept as they are.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvila {

std::string upperText(std::string_view text);
std::string lowerText(std::string_view text);
// True for well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): text
// that the ledger document can carry. Anything else would make the stored ledger unreadable.
bool isValidUtf8(std::string_view text);
// The number of Unicode characters (code points) of UTF-8 text.
std::size_t characterCount(std::string_view text);

} // namespace korvila
