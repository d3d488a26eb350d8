// Reads arbitrary bytes as a device key record of a fixed scope: refused with
// "DEVICE_KEY_CORRUPT" or read into a key whose record reads back to the same key.
#include "VaultFuzzSupport.h"
#include "vault/KeyRecord.h"

using namespace korvila;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string scope(64, 'a');
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const SecretBytes key = keyrecord::parse(text, scope);
        fuzz::check(key.size() == 32, "record key is not 32 bytes");
        const SecretBytes record = keyrecord::snapshot(key, scope);
        fuzz::check(keyrecord::parse(record.text(), scope).sameAs(key), "record round trip changed it");
    } catch (const VaultFailure& f) {
        fuzz::expectCode(f, {"DEVICE_KEY_CORRUPT"});
    }
    return 0;
}
