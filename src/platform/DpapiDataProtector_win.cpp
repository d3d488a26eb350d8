// Written against the documented Win32 API (wincrypt.h, dpapi.h); built only on Windows and not
// compiled or run on the Linux machines this project is tested on.
#include "platform/DpapiDataProtector.h"

#include <cstring>
#include <dpapi.h>
#include <wincrypt.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvila {
namespace {

// One call of the data protection. Copies the input into native memory, calls the function with
// no description, the entropy, no prompt and CRYPTPROTECT_UI_FORBIDDEN (no machine-wide flag: the
// result is bound to the current user), copies the output, then zeroes and frees every native
// buffer, also on failure.
ByteBuffer dpapi(ByteBuffer& input, ByteBuffer& entropy, bool protect)
{
    const std::string_view code =
        protect ? platformCodes::DEVICE_KEY_UNAVAILABLE : platformCodes::DEVICE_KEY_CORRUPT;
    if (input.size() > MAXDWORD || entropy.size() > MAXDWORD) {
        throw DataProtectionFailure(code);
    }
    BYTE* inCopy = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, input.empty() ? 1 : input.size()));
    BYTE* entropyCopy = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, entropy.empty() ? 1 : entropy.size()));
    if (!inCopy || !entropyCopy) {
        if (inCopy) {
            LocalFree(inCopy);
        }
        if (entropyCopy) {
            LocalFree(entropyCopy);
        }
        throw DataProtectionFailure(code);
    }
    if (!input.empty()) {
        std::memcpy(inCopy, input.data(), input.size());
    }
    if (!entropy.empty()) {
        std::memcpy(entropyCopy, entropy.data(), entropy.size());
    }
    DATA_BLOB in{static_cast<DWORD>(input.size()), inCopy};
    DATA_BLOB ent{static_cast<DWORD>(entropy.size()), entropyCopy};
    DATA_BLOB out{0, nullptr};
    const BOOL ok =
        protect ? CryptProtectData(&in, nullptr, &ent, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                : CryptUnprotectData(&in, nullptr, &ent, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    ByteBuffer result;
    const bool success = ok && out.pbData != nullptr;
    if (success) {
        result.assign(out.pbData, out.pbData + out.cbData);
    }
    if (out.pbData) {
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
    }
    SecureZeroMemory(inCopy, input.empty() ? 1 : input.size());
    SecureZeroMemory(entropyCopy, entropy.empty() ? 1 : entropy.size());
    LocalFree(inCopy);
    LocalFree(entropyCopy);
    if (!success) {
        throw DataProtectionFailure(code);
    }
    return result;
}

} // namespace

QCoro::Task<ByteBuffer> DpapiDataProtector::protect(ByteBuffer plaintext, ByteBuffer entropy)
{
    ByteBuffer result;
    try {
        result = dpapi(plaintext, entropy, true);
    } catch (...) {
        // Not handled here: the plaintext is wiped and the failure goes on to the caller.
        wipeBuffer(plaintext);
        throw;
    }
    wipeBuffer(plaintext);
    co_return result;
}

QCoro::Task<ByteBuffer> DpapiDataProtector::unprotect(ByteBuffer protectedBytes, ByteBuffer entropy)
{
    co_return dpapi(protectedBytes, entropy, false);
}

} // namespace korvila
