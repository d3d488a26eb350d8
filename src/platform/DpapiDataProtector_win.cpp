// The Qt side of the Windows data protection: the work is done by platform/win/DataProtection.
#include "platform/DpapiDataProtector.h"
#include "platform/Logging.h"
#include "platform/win/DataProtection.h"
#include "platform/win/WinError.h"

namespace korvila {
namespace {

// Refusals carry the device key codes: protecting that fails leaves the key unavailable;
// bytes that cannot be read back by this user with this entropy are corrupt.
ByteBuffer dpapi(const ByteBuffer& input, const ByteBuffer& entropy, bool protect)
{
    try {
        return protect ? win::protectForUser(input, entropy) : win::unprotectForUser(input, entropy);
    } catch (const win::WinError& e) {
        qCWarning(logPlatform) << "data protection step failed:" << e.step() << "error" << e.error();
        throw DataProtectionFailure(protect ? platformCodes::DEVICE_KEY_UNAVAILABLE
                                            : platformCodes::DEVICE_KEY_CORRUPT);
    }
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
