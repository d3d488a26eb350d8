#pragma once
// An insert-only hash map from text keys to positions, for the id lookups of ledgers, documents
// and journals. Open addressing in one array: no allocation per key, which matters when a
// document of thousands of units and journal entries is read. Keys are views: their text must
// outlive the index (it is always owned by the elements being indexed).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace korvila::detail {

// Equality of two short texts (ids, object keys) without a library call: eight bytes at a time,
// the last word overlapping.
inline bool sameText(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != q[i])
                return false;
        return true;
    }
    std::uint64_t x, y;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, q + i, 8);
        if (x != y)
            return false;
    }
    std::memcpy(&x, p + n - 8, 8);
    std::memcpy(&y, q + n - 8, 8);
    return x == y;
}

class IdIndex
{
public:
    explicit IdIndex(std::size_t expected = 0) { reserve(expected); }

    std::size_t size() const { return size_; }

    void reserve(std::size_t expected)
    {
        std::size_t capacity = 16;
        while (capacity * 7 < expected * 10)
            capacity *= 2;
        if (capacity > slots_.size())
            rehash(capacity);
    }

    // The value for `key`, inserting `value` when the key is new; the pointer stays valid until
    // the next insertion. `.second` is true when the key was inserted.
    std::pair<std::size_t*, bool> emplace(std::string_view key, std::size_t value)
    {
        if ((size_ + 1) * 10 > slots_.size() * 7)
            rehash(slots_.size() * 2);
        const std::uint64_t h = hash(key);
        std::size_t i = h & (slots_.size() - 1);
        while (slots_[i].hash != 0) {
            if (slots_[i].hash == h && sameText(slots_[i].key, key))
                return {&slots_[i].value, false};
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i] = {h, key, value};
        ++size_;
        return {&slots_[i].value, true};
    }

    const std::size_t* find(std::string_view key) const
    {
        if (size_ == 0)
            return nullptr;
        const std::uint64_t h = hash(key);
        std::size_t i = h & (slots_.size() - 1);
        while (slots_[i].hash != 0) {
            if (slots_[i].hash == h && sameText(slots_[i].key, key))
                return &slots_[i].value;
            i = (i + 1) & (slots_.size() - 1);
        }
        return nullptr;
    }

    bool contains(std::string_view key) const { return find(key) != nullptr; }

    template <class F> void forEach(F&& f) const
    {
        for (const auto& s : slots_)
            if (s.hash != 0)
                f(s.key, s.value);
    }

private:
    struct Slot
    {
        std::uint64_t hash = 0; // 0: empty; a used slot's hash has its top bit set
        std::string_view key;
        std::size_t value = 0;
    };

    // Eight bytes per multiply-and-fold round, seeded once per process so that a crafted
    // document cannot aim its ids at one probe chain without knowing this per-process hash key.
    static std::uint64_t hash(std::string_view key)
    {
        constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
        std::uint64_t h = seed() ^ (key.size() * k);
        const char* p = key.data();
        std::size_t n = key.size();
        for (; n >= 8; n -= 8, p += 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * k;
            h ^= h >> 29;
        }
        if (n > 0) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, n);
            h = (h ^ w) * k;
            h ^= h >> 29;
        }
        h *= 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 32;
        return h | (std::uint64_t(1) << 63);
    }

    static std::uint64_t seed()
    {
        static const std::uint64_t s = [] {
            std::random_device rd;
            return (std::uint64_t(rd()) << 32) ^ rd();
        }();
        return s;
    }

    void rehash(std::size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        for (const auto& s : old) {
            if (s.hash == 0)
                continue;
            std::size_t i = s.hash & (capacity - 1);
            while (slots_[i].hash != 0)
                i = (i + 1) & (capacity - 1);
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

} // namespace korvila::detail
