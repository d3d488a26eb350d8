#pragma once
// A fixed-size buffer of secret bytes (keys, plaintext) that is overwritten with zeros when it is
// destroyed or replaced. It never grows, so no stale copy is left behind by a reallocation. It
// prints only as "SecretBytes(<redacted>)" and compares in constant time.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

namespace korvila {

class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size); // zero-filled
    // A buffer whose content is unspecified until the caller overwrites all of it (spares
    // clearing megabytes that a decryption writes right after).
    struct Uninitialized
    {
    };
    SecretBytes(std::size_t size, Uninitialized);
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    static SecretBytes fromText(std::string_view text);
    SecretBytes(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* data() const { return data_; }
    std::uint8_t* data() { return data_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // Never a null pointer, even when empty (some parsers copy from it unconditionally).
    std::string_view text() const
    {
        return data_ ? std::string_view(reinterpret_cast<const char*>(data_), size_) : std::string_view("");
    }

    // Constant-time equality: false when the sizes differ, else every byte is visited.
    bool sameAs(const SecretBytes& other) const;
    // Overwrites the content with zeros and releases it.
    void clear();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Constant-time comparison of two byte strings of any origin.
bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

std::ostream& operator<<(std::ostream& out, const SecretBytes&);

} // namespace korvila
