// Reads arbitrary bytes as the service's enrollment bundle for a fixed business: refused with the
// bundle's or the envelope's codes, or read into a bundle whose JSON reads back to the same bundle.
#include "VaultFuzzSupport.h"
#include "vault/EnrollmentBundle.h"

#include "json/Json.h"
#include <algorithm>
#include <optional>

using namespace korvila;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string tenant = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<json::Document> doc;
    try {
        doc.emplace(json::Document::parse(text));
    } catch (const json::ParseError&) {
        return 0;
    }
    try {
        const EnrollmentBundle bundle = EnrollmentBundle::parse(doc->root(), tenant);
        const std::string written = bundle.toJson();
        const json::Document again = json::Document::parse(written);
        const EnrollmentBundle reread = EnrollmentBundle::parse(again.root(), tenant);
        fuzz::check(EnrollmentBundle::sameBundle(bundle, reread) && reread.toJson() == written,
                    "bundle round trip changed it");
        SecretBytes key(32);
        try {
            EnrollmentBundle::verify(key, bundle);
        } catch (const VaultFailure& f) {
            fuzz::expectCode(f, {"AUTHENTICATION_FAILED", "INVALID_DOCUMENT", "INVALID_KEY_CHECK"});
        }
    } catch (const VaultFailure& f) {
        fuzz::expectCode(f, {"INVALID_ENROLLMENT", "INVALID_ENVELOPE", "UNSUPPORTED_ENVELOPE",
                             "INVALID_BINDING", "INVALID_ENCODING"});
    }
    return 0;
}
