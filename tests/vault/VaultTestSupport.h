#pragma once
// Small helpers shared by the vault tests.

#include "vault/SecretBytes.h"
#include "vault/VaultFailure.h"

#include "json/Json.h"
#include <functional>
#include <string>

namespace korvila::test {

// The code of the VaultFailure `fn` throws, or "no failure".
inline std::string vaultCode(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const VaultFailure& f) {
        return f.code();
    }
    return "no failure";
}

inline SecretBytes filledKey(std::uint8_t value)
{
    SecretBytes k(32);
    for (std::size_t i = 0; i < 32; ++i) {
        k.data()[i] = std::uint8_t(value + i);
    }
    return k;
}

} // namespace korvila::test
