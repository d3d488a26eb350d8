#pragma once
// Cheap hashing of ids for the rules' one-pass counts over large unit lists.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace korvila {

// Hash of an id by its length and its last eight characters: ids are random UUIDs, so this
// spreads as well as hashing the whole text at a fraction of the cost. Short ids fall back to
// the standard hash.
struct IdTailHash
{
    std::size_t operator()(std::string_view id) const noexcept
    {
        if (id.size() < 8)
            return std::hash<std::string_view>()(id);
        std::uint64_t tail;
        std::memcpy(&tail, id.data() + id.size() - 8, 8);
        return static_cast<std::size_t>((tail ^ id.size()) * 0x9E3779B97F4A7C15ull);
    }
};

} // namespace korvila
