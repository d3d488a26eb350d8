/*
 * Writes and reads the device key record, a compact JSON object holding a version, a scope and a
 * 32-byte key in padded base64url. snapshot builds the text in a wiped writer buffer and wipes its
 * intermediate strings. parse accepts only a record for the given scope and turns every failure
 * into DEVICE_KEY_CORRUPT.
 */
#include "vault/KeyRecord.h"

#include "vault/Base64Url.h"
#include "vault/VaultFailure.h"

#include "json/Json.h"
#include <openssl/crypto.h>

namespace korvila::keyrecord {
namespace {

[[noreturn]] void corrupt()
{
    throw VaultFailure(vaultCodes::DEVICE_KEY_CORRUPT);
}

// Counts code points, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so "é" (two
// bytes) counts once.
std::size_t characterCount(std::string_view text)
{
    std::size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }
    return n;
}

} // namespace

SecretBytes snapshot(const SecretBytes& key, std::string_view scope)
{
    std::string encoded = base64url::encodePadded(key.bytes());
    json::Writer w(json::Writer::Style::compact, json::Writer::Buffer::wiped);
    // The whole record is reserved up front, with 64 bytes covering the fixed members, so the
    // writer need not grow its buffer while the key is in it.
    w.reserve(64 + scope.size() + encoded.size());
    w.beginObject();
    w.key("v").integer(1);
    w.key("scope").string(scope);
    w.key("key").string(encoded);
    w.endObject();
    std::string text = w.take();
    SecretBytes record = SecretBytes::fromText(text);
    OPENSSL_cleanse(text.data(), text.size());
    OPENSSL_cleanse(encoded.data(), encoded.size());
    return record;
}

SecretBytes parse(std::string_view text, std::string_view scope)
{
    if (characterCount(text) > 4096) {
        corrupt();
    }
    try {
        const json::Document doc = json::Document::parseSecret(text);
        const json::Value root = doc.root();
        if (!root.hasExactKeys({"v", "scope", "key"})) {
            corrupt();
        }
        const json::Value v = root.get("v"), s = root.get("scope"), k = root.get("key");
        // The version may be the integer 1 or any number equal to 1.0.
        const bool one = v.isInteger() ? (!v.isLargeUnsigned() && v.asInt64() == 1)
                                       : (v.isNumber() && v.asDouble() == 1.0);
        if (!one || !s.isString() || s.asString() != scope || !k.isString()) {
            corrupt();
        }
        return base64url::decodePaddedSecret(k.asString(), 32);
    } catch (const json::ParseFailure&) {
        corrupt();
    } catch (const json::TypeFailure&) {
        corrupt();
    } catch (const VaultFailure&) {
        corrupt();
    }
}

} // namespace korvila::keyrecord
