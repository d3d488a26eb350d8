/*
 * Wraps the user-bound protect and unprotect calls. call() copies the input and entropy into
 * LocalAlloc buffers, runs one of the two system calls and copies the result into a vector. It
 * wipes and frees every native buffer before returning or throwing.
 */
#include "platform/win/DataProtection.h"

#include "platform/win/WinError.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first, then wincrypt.h, which dpapi.h builds on.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>
// clang-format on

#include <cstring>

namespace korvila::win {
namespace {

// A LocalAlloc copy of some bytes (at least one byte, so an empty input still has an address),
// zeroed and freed on every exit.
class NativeCopy
{
public:
    // Allocates one byte for an empty span while used_ stays 0, so blob() reports a zero length
    // with a valid pointer.
    explicit NativeCopy(std::span<const std::uint8_t> bytes)
        : size_(bytes.empty() ? 1 : bytes.size()), used_(bytes.size())
    {
        data_ = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size_));
        if (!data_) {
            throw WinError("allocate", GetLastError());
        }
        if (!bytes.empty()) {
            std::memcpy(data_, bytes.data(), bytes.size());
        }
    }
    NativeCopy(const NativeCopy&) = delete;
    NativeCopy& operator=(const NativeCopy&) = delete;
    ~NativeCopy()
    {
        // Wipes the whole allocation, including the spare byte of an empty copy.
        SecureZeroMemory(data_, size_);
        LocalFree(data_);
    }
    DATA_BLOB blob() { return DATA_BLOB{static_cast<DWORD>(used_), data_}; }

private:
    std::size_t size_;
    std::size_t used_;
    BYTE* data_ = nullptr;
};

std::vector<std::uint8_t> call(std::span<const std::uint8_t> input, std::span<const std::uint8_t> entropy,
                               bool protect)
{
    const char* step = protect ? "protect" : "unprotect";
    // DATA_BLOB lengths are DWORDs, so larger spans are refused before any copy is made.
    if (input.size() > MAXDWORD || entropy.size() > MAXDWORD) {
        throw WinError(step, ERROR_INVALID_PARAMETER);
    }
    NativeCopy in(input);
    NativeCopy salt(entropy);
    DATA_BLOB inBlob = in.blob();
    DATA_BLOB entropyBlob = salt.blob();
    DATA_BLOB out{0, nullptr};
    const BOOL ok = protect ? CryptProtectData(&inBlob, nullptr, &entropyBlob, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &out)
                            : CryptUnprotectData(&inBlob, nullptr, &entropyBlob, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &out);
    // The error is read right after the system call, before LocalFree can overwrite it.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    std::vector<std::uint8_t> result;
    if (ok && out.pbData) {
        result.assign(out.pbData, out.pbData + out.cbData);
    }
    if (out.pbData) {
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
    }
    // A reported success without output bytes also throws, carrying the code captured above.
    if (!ok || !out.pbData) {
        throw WinError(step, error);
    }
    return result;
}

} // namespace

std::vector<std::uint8_t> protectForUser(std::span<const std::uint8_t> plaintext,
                                         std::span<const std::uint8_t> entropy)
{
    return call(plaintext, entropy, true);
}

std::vector<std::uint8_t> unprotectForUser(std::span<const std::uint8_t> protectedBytes,
                                           std::span<const std::uint8_t> entropy)
{
    return call(protectedBytes, entropy, false);
}

} // namespace korvila::win
