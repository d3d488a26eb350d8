// Reads arbitrary bytes as an owner's recovery code: refused with "INVALID_RECOVERY_CODE" or read
// into a secret whose exported code reads back to the same secret.
#include "VaultFuzzSupport.h"
#include "vault/RecoverySecret.h"

using namespace korvila;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const RecoverySecret secret = RecoverySecret::fromOwnerInput(text);
        const std::string code = secret.exportForOwner();
        fuzz::check(code.size() == 48, "exported code is not 48 characters");
        fuzz::check(RecoverySecret::fromOwnerInput(code).key().sameAs(secret.key()),
                    "code round trip changed it");
    } catch (const VaultFailure& f) {
        fuzz::expectCode(f, {"INVALID_RECOVERY_CODE"});
    }
    return 0;
}
