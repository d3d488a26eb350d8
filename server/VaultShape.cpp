#include "VaultShape.h"

#include <algorithm>
#include <array>

namespace korvila::server {

namespace {

// The value of each base64url character, -1 for every other byte. A table, because the
// ciphertext of a large ledger is millions of characters in no predictable order.
constexpr auto base64urlTable = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<signed char>(i);
        t['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<signed char>(52 + i);
    t['-'] = 62;
    t['_'] = 63;
    return t;
}();

int base64urlValue(char c)
{
    return base64urlTable[static_cast<unsigned char>(c)];
}

bool isRangeInteger(const json::Value& v)
{
    if (!v.isInteger() || v.isLargeUnsigned())
        return false;
    auto n = v.asInt64();
    return n >= 1 && n <= maxRevision;
}

// Every string of a valid envelope is an identifier, a fixed word or base64url, so none needs
// escaping and the text is put together directly.
void appendEnvelope(std::string& out, const json::Value& v)
{
    auto text = [&](const char* key) { return v.get(key).asString(); };
    auto ciphertext = text("ciphertext");
    out.reserve(out.size() + ciphertext.size() + 400);
    out += "{\"v\":";
    out += std::to_string(v.get("v").asInt64());
    out += ",\"suite\":\"AES-256-GCM\",\"tenant_id\":\"";
    out += text("tenant_id");
    out += "\",\"object_id\":\"";
    out += text("object_id");
    out += "\",\"revision\":";
    out += std::to_string(v.get("revision").asInt64());
    out += ",\"key_epoch\":";
    out += std::to_string(v.get("key_epoch").asInt64());
    out += ",\"purpose\":\"";
    out += text("purpose");
    out += "\",\"nonce\":\"";
    out += text("nonce");
    out += "\",\"ciphertext\":\"";
    out += ciphertext;
    out += "\",\"tag\":\"";
    out += text("tag");
    out += "\"}";
}

} // namespace

bool isCanonicalBase64url(std::string_view s, std::size_t maxBytes, std::optional<std::size_t> exactBytes)
{
    if (s.size() > (4 * maxBytes + 2) / 3 || s.size() % 4 == 1)
        return false;
    // OR of all values: negative when any byte is outside the alphabet, without a branch per byte.
    int all = 0;
    for (char c : s)
        all |= base64urlValue(c);
    if (all < 0)
        return false;
    // Unused low bits of the last character must be zero, so each byte string has one text.
    if (s.size() % 4 == 2 && (base64urlValue(s.back()) & 0x0F) != 0)
        return false;
    if (s.size() % 4 == 3 && (base64urlValue(s.back()) & 0x03) != 0)
        return false;
    std::size_t bytes = s.size() / 4 * 3 + (s.size() % 4 == 0 ? 0 : s.size() % 4 - 1);
    return bytes <= maxBytes && (!exactBytes || bytes == *exactBytes);
}

bool isIdentifier(std::string_view s)
{
    if (s.empty() || s.size() > 100)
        return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            return false;
    return true;
}

bool isValidEnvelope(const json::Value& v, const EnvelopeExpectation& expect)
{
    if (!v.hasExactKeys({"v", "suite", "tenant_id", "object_id", "revision", "key_epoch", "purpose", "nonce",
                         "ciphertext", "tag"}))
        return false;
    auto version = v.get("v");
    auto suite = v.get("suite");
    if (!version.isInteger() || version.isLargeUnsigned() ||
        (version.asInt64() != 1 && version.asInt64() != 2))
        return false;
    if (!suite.isString() || suite.asString() != "AES-256-GCM")
        return false;
    auto tenant = v.get("tenant_id");
    auto object = v.get("object_id");
    auto revision = v.get("revision");
    auto epoch = v.get("key_epoch");
    auto purpose = v.get("purpose");
    if (!tenant.isString() || !object.isString() || !isIdentifier(tenant.asString()) ||
        !isIdentifier(object.asString()) || !isRangeInteger(revision) || !isRangeInteger(epoch))
        return false;
    if (!purpose.isString() || (purpose.asString() != "document" && purpose.asString() != "dataKey"))
        return false;
    // Version 2 seals a compressed document; a data key is never compressed.
    if (version.asInt64() == 2 && purpose.asString() != "document")
        return false;
    auto nonce = v.get("nonce");
    auto ciphertext = v.get("ciphertext");
    auto tag = v.get("tag");
    if (!nonce.isString() || !ciphertext.isString() || !tag.isString())
        return false;
    if (!isCanonicalBase64url(nonce.asString(), 12, 12) ||
        !isCanonicalBase64url(ciphertext.asString(), maxCiphertextBytes) ||
        !isCanonicalBase64url(tag.asString(), 16, 16))
        return false;
    // The binding this object is stored under: the business, the object, its revision, epoch 1.
    if (tenant.asString() != expect.tenantId || object.asString() != expect.objectId ||
        revision.asInt64() != expect.revision || epoch.asInt64() != 1 || purpose.asString() != expect.purpose)
        return false;
    auto chars = ciphertext.asString().size();
    if (expect.exactCiphertextChars && chars != *expect.exactCiphertextChars)
        return false;
    if (expect.maxCiphertextChars && chars > *expect.maxCiphertextChars)
        return false;
    return true;
}

std::string canonicalEnvelope(const json::Value& v)
{
    std::string out;
    appendEnvelope(out, v);
    return out;
}

bool isArchiveMonth(std::string_view month)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (month.size() != 7 || month[4] != '-' || !std::all_of(month.begin(), month.begin() + 4, digit) ||
        !digit(month[5]) || !digit(month[6]))
        return false;
    int m = (month[5] - '0') * 10 + (month[6] - '0');
    return m >= 1 && m <= 12;
}

std::string archiveObjectId(std::string_view month)
{
    return "archive-" + std::string(month);
}

bool isValidBundle(const json::Value& v, std::string_view tenantId)
{
    if (!v.hasExactKeys({"recovery", "check"}))
        return false;
    auto recovery = v.get("recovery");
    auto check = v.get("check");
    if (!recovery.isObject() || !check.isObject())
        return false;
    // The data key (32 bytes) sealed under the recovery secret, and the small key-check document.
    EnvelopeExpectation r{tenantId, "recovery-data-key", 1, "dataKey", 43, std::nullopt};
    EnvelopeExpectation c{tenantId, "vault-key-check", 1, "document", std::nullopt, 4096};
    return isValidEnvelope(recovery, r) && isValidEnvelope(check, c);
}

std::string canonicalBundle(const json::Value& v)
{
    std::string out = "{\"recovery\":";
    appendEnvelope(out, v.get("recovery"));
    out += ",\"check\":";
    appendEnvelope(out, v.get("check"));
    out += '}';
    return out;
}

} // namespace korvila::server
