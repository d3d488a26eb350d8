/*
 * Implements the wiped byte buffer. Each constructor allocates exactly the requested size, and a
 * size of zero keeps a null pointer. clear, called by the destructor and by move assignment,
 * overwrites the bytes before releasing them. Moves hand over the pointer and leave the source
 * empty.
 */
#include "vault/SecretBytes.h"

#include <cstring>
#include <openssl/crypto.h>
#include <ostream>

namespace korvila {

// The () value-initializes the array, so the buffer starts zero-filled.
SecretBytes::SecretBytes(std::size_t size) : data_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecretBytes::SecretBytes(std::size_t size, Uninitialized)
    : data_(size ? new std::uint8_t[size] : nullptr), size_(size)
{
}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size(), Uninitialized{})
{
    if (!bytes.empty()) {
        std::memcpy(data_, bytes.data(), bytes.size());
    }
}

SecretBytes SecretBytes::fromText(std::string_view text)
{
    return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

SecretBytes::SecretBytes(const SecretBytes& other) : SecretBytes(other.bytes()) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other)
{
    if (this != &other) {
        // The copy is made first and then moved in, so a failed allocation leaves this object
        // unchanged.
        SecretBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        clear();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    clear();
}

void SecretBytes::clear()
{
    if (data_) {
        OPENSSL_cleanse(data_, size_);
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
}

bool SecretBytes::sameAs(const SecretBytes& other) const
{
    return sameBytes(bytes(), other.bytes());
}

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Empty spans may carry null pointers, so they compare equal without calling CRYPTO_memcmp.
    // Only the contents are compared in constant time; a size mismatch returns at once.
    if (a.empty()) {
        return true;
    }
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::ostream& operator<<(std::ostream& out, const SecretBytes&)
{
    return out << "SecretBytes(<redacted>)";
}

} // namespace korvila
