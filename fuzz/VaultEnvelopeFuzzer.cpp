// Reads arbitrary bytes as an envelope: every input is refused with one of the reader's codes or
// read into an envelope whose JSON reads back to an equal envelope with the same text. A read
// envelope is then opened under a fixed key and its own binding: it opens (the seeds sealed under
// that key) or fails the tag check, never anything else.
#include "VaultFuzzSupport.h"
#include "vault/VaultCipher.h"

#include "json/Json.h"
#include <algorithm>
#include <optional>

using namespace korvila;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<json::Document> doc;
    try {
        doc.emplace(json::Document::parse(text));
    } catch (const json::ParseError&) {
        return 0;
    }
    std::optional<VaultEnvelope> envelope;
    try {
        envelope.emplace(VaultEnvelope::fromJson(doc->root()));
    } catch (const VaultFailure& f) {
        fuzz::expectCode(f,
                         {"INVALID_ENVELOPE", "UNSUPPORTED_ENVELOPE", "INVALID_BINDING", "INVALID_ENCODING"});
        return 0;
    }
    const std::string written = envelope->toJson();
    const json::Document again = json::Document::parse(written);
    const VaultEnvelope reread = VaultEnvelope::fromJson(again.root());
    fuzz::check(reread == *envelope && reread.toJson() == written, "envelope round trip changed it");

    SecretBytes key(32);
    std::fill(key.data(), key.data() + 32, std::uint8_t(0x42));
    const VaultCipher cipher;
    try {
        if (envelope->purpose() == VaultPurpose::document) {
            (void)cipher.openDocument(*envelope, key, envelope->binding());
        } else {
            (void)cipher.open(*envelope, key, envelope->binding(), VaultPurpose::dataKey);
        }
    } catch (const VaultFailure& f) {
        fuzz::expectCode(f, {"AUTHENTICATION_FAILED", "INVALID_DOCUMENT"});
    }
    return 0;
}
