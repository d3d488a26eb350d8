#pragma once
// The Windows data protection (CryptProtectData / CryptUnprotectData of crypt32), bound to the
// current Windows user, never showing a user interface. Compiled only on Windows.

#include "platform/DataProtector.h"

namespace korvila {

class DpapiDataProtector : public DataProtector
{
public:
    QCoro::Task<ByteBuffer> protect(ByteBuffer plaintext, ByteBuffer entropy) override;
    QCoro::Task<ByteBuffer> unprotect(ByteBuffer protectedBytes, ByteBuffer entropy) override;
};

} // namespace korvila
