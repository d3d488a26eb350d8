/*
 * Tests the vault's encryption layer. It covers VaultBinding's identifier and range rules,
 * base64url's strict unpadded decoding, VaultEnvelope's JSON form and the order in which it
 * refuses bad input, and VaultCipher's sealing and opening of documents. Helpers rebuild an
 * envelope's JSON with one member replaced, removed or added, then run VaultEnvelope::fromJson
 * through vaultCode, which reports the error code thrown. The cipher tests seal with
 * VaultCipher::seal or sealDocument and open under altered bindings, purposes, keys and bytes.
 * Each failure must map to a single code: CONTEXT_MISMATCH when the envelope's label differs from
 * what the caller expects, and AUTHENTICATION_FAILED when the labels agree but the bytes or
 * additional data do not.
 */
#include "VaultTestSupport.h"
#include "vault/Base64Url.h"
#include "vault/EnrollmentBundle.h"
#include "vault/VaultCipher.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace korvila;
using korvila::test::filledKey;
using korvila::test::vaultCode;

namespace {

VaultBinding ledgerBinding(std::int64_t revision = 7)
{
    // Tenant "biz-1", object "business-ledger", key epoch 1. The revision parameter lets a test
    // build a binding that differs in that one field.
    return VaultBinding("biz-1", "business-ledger", revision, 1);
}

json::Document parse(const std::string& text)
{
    return json::Document::parse(text);
}

std::vector<std::uint8_t> bytesOf(std::string_view s)
{
    return {s.begin(), s.end()};
}

// The envelope's JSON with one member's raw JSON text replaced (or removed / added).
std::string withMember(const std::string& text, const std::string& key, const std::string& rawValue)
{
    // Rebuilds the object member by member, so the untouched members keep their order.
    const json::Document doc = parse(text);
    json::Writer w;
    w.beginObject();
    bool seen = false;
    for (const auto m : doc.root().members()) {
        if (m.key == key) {
            seen = true;
            // An empty raw value drops the member, which is how a case removes a required field.
            if (rawValue.empty()) {
                continue;
            }
            w.key(m.key);
            const json::Document v = parse(rawValue);
            w.value(v.root());
        } else {
            w.key(m.key).value(m.value);
        }
    }
    // A key not in the envelope is appended last; the "extra" case relies on this to add an
    // unknown member.
    if (!seen) {
        w.key(key);
        const json::Document v = parse(rawValue);
        w.value(v.root());
    }
    w.endObject();
    return w.take();
}

std::string withMember(const VaultEnvelope& e, const std::string& key, const std::string& rawValue)
{
    // Serialises the envelope first, so cases can start from a valid sealed envelope.
    return withMember(e.toJson(), key, rawValue);
}

std::string fromJsonCode(const std::string& text)
{
    // The parse runs inside the vaultCode callback, so a JSON error would also be reported as a
    // code. FromJsonRefusesInOrder expects "no failure" when fromJson accepts the text.
    return vaultCode([&] {
        const json::Document doc = parse(text);
        (void)VaultEnvelope::fromJson(doc.root());
    });
}

} // namespace

TEST(VaultBinding, IdentifierAndRangeRules)
{
    const std::string id100(100, 'a');
    // The largest accepted values: a 100-character tenant, an object made of letters, digits,
    // underscore and hyphen, and a key epoch at maxNumber.
    EXPECT_NO_THROW(VaultBinding(id100, "A_z-09", 1, VaultBinding::maxNumber));
    struct Case
    {
        std::string tenant, object;
        std::int64_t revision, epoch;
    };
    // Refused: a tenant of 101 characters, an empty tenant, a dot, a slash or a non-ASCII letter
    // in an identifier, a revision of 0, negative or above maxNumber, and a key epoch of 0.
    const Case bad[] = {{std::string(101, 'a'), "o", 1, 1},
                        {"a.b", "o", 1, 1},
                        {"", "o", 1, 1},
                        {"t", "o/x", 1, 1},
                        {"t", "o", 0, 1},
                        {"t", "o", -1, 1},
                        {"t", "o", VaultBinding::maxNumber + 1, 1},
                        {"t", "o", 1, 0},
                        {"t", "é", 1, 1}};
    for (const auto& c : bad) {
        EXPECT_EQ(vaultCode([&] { VaultBinding(c.tenant, c.object, c.revision, c.epoch); }),
                  "INVALID_BINDING")
            << c.tenant << "/" << c.object << "/" << c.revision << "/" << c.epoch;
    }
    EXPECT_TRUE(VaultBinding("t", "o", 2, 3).sameAs(VaultBinding("t", "o", 2, 3)));
    // sameAs compares identifiers case-sensitively: "t" and "T" differ.
    EXPECT_FALSE(VaultBinding("t", "o", 2, 3).sameAs(VaultBinding("T", "o", 2, 3)));
}

TEST(Base64Url, CanonicalUnpaddedFormOnly)
{
    // Lengths 0 to 39 cover every remainder of n modulo 3, so every form of the final group is
    // tested.
    for (std::size_t n = 0; n < 40; ++n) {
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The arithmetic wraps modulo 256, giving high byte values from the first byte on (0 ×
            // 37 + 250 = 250).
            bytes[i] = std::uint8_t(i * 37 + 250);
        }
        const std::string text = base64url::encode(bytes);
        EXPECT_EQ(text.size(), base64url::encodedLength(n));
        EXPECT_EQ(base64url::decode(text), bytes);
    }
    // The two bytes 0xFB 0xFF use both URL-safe characters, - and _, in place of + and /. Two
    // bytes give three unpadded characters.
    EXPECT_EQ(base64url::encode(bytesOf("\xfb\xff")), "-_8");
    // encodePadded exists for the padded form, but decode refuses that same text, as the first
    // refused entry shows.
    EXPECT_EQ(base64url::encodePadded(bytesOf("ab")), "YWI=");
    // Refused: padding, a space, + and /, lengths of 1 or 5 modulo 4, groups of 3 or 2 characters
    // whose unused low bits are not zero, and a newline.
    const std::string refused[] = {"YWI=", "YW I", "YW+I", "YW/I", "Y", "YWJjZ", "YWJ", "YR", "YWK", "YW\n"};
    for (const auto& text : refused) {
        EXPECT_EQ(vaultCode([&] { base64url::decode(text); }), "INVALID_ENCODING") << text;
    }
    // Empty text decodes to zero bytes, with no error.
    EXPECT_TRUE(base64url::decode("").empty());
    // Exact and maximum lengths: 16 characters hold 12 bytes; 11 or 13 bytes are refused.
    EXPECT_EQ(base64url::decode("AAAAAAAAAAAAAAAA", 12).size(), 12u);
    EXPECT_EQ(vaultCode([] { base64url::decode("AAAAAAAAAAAAAAA", 12); }), "INVALID_ENCODING");
    EXPECT_EQ(vaultCode([] { base64url::decode("AAAAAAAAAAAAAAAAAQ", 12); }), "INVALID_ENCODING");
    // The third argument is a maximum: 8 characters decode to 6 bytes, which is more than 5.
    EXPECT_EQ(vaultCode([] { base64url::decode("AAAAAAAA", std::nullopt, 5); }), "INVALID_ENCODING");
}

TEST(VaultEnvelope, JsonRoundTripKeepsFieldsAndOrder)
{
    const VaultCipher cipher;
    // A fresh random data key is used, so each run seals under a different key.
    const auto key = cipher.newDataKey();
    const auto doc = parse(R"({"a":1,"b":[true,null,"x"]})");
    const VaultEnvelope e = cipher.sealDocument(doc.root(), ledgerBinding(), key);
    const std::string text = e.toJson();
    const auto back = parse(text);
    std::vector<std::string> keys;
    for (const auto m : back.root().members()) {
        keys.emplace_back(m.key);
    }
    // toJson writes exactly these ten members, in this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "suite", "tenant_id", "object_id", "revision", "key_epoch",
                                              "purpose", "nonce", "ciphertext", "tag"}));
    // Sixteen characters hold a 12-byte nonce, and 22 characters hold a 16-byte tag (132 bits,
    // with the last 4 unused).
    EXPECT_EQ(back.root().get("nonce").asString().size(), 16u);
    EXPECT_EQ(back.root().get("tag").asString().size(), 22u);
    // The direct text builder and the writer give the same bytes, also for edge values.
    for (const auto& env : {e, cipher.seal({}, key,
                                           VaultBinding(std::string(100, 'z'), "o", VaultBinding::maxNumber,
                                                        VaultBinding::maxNumber),
                                           VaultPurpose::dataKey)}) {
        json::Writer w;
        env.writeJson(w);
        EXPECT_EQ(env.toJson(), w.text());
    }
    const VaultEnvelope again = VaultEnvelope::fromJson(back.root());
    // Parsing the text back gives an equal envelope, and writing that again gives the same text.
    EXPECT_TRUE(again == e);
    EXPECT_EQ(again.toJson(), text);

    std::ostringstream printed;
    // Streaming an envelope, a secret or a recovery secret prints only a fixed placeholder, never
    // the bytes.
    printed << e << " " << key << " " << cipher.newRecoverySecret();
    EXPECT_EQ(printed.str(), "VaultEnvelope(<encrypted>) SecretBytes(<redacted>) RecoverySecret(<redacted>)");
}

TEST(VaultEnvelope, FromJsonRefusesInOrder)
{
    const VaultCipher cipher;
    // A fixed key and a one-byte payload give a valid envelope. Each case then breaks exactly one
    // member of it.
    const VaultEnvelope e = cipher.seal(bytesOf("x"), filledKey(1), ledgerBinding(), VaultPurpose::document);
    struct Case
    {
        const char* key;
        std::string raw; // empty: remove the member
        const char* code;
    };
    // The expected codes show the check groups: member set and JSON types give INVALID_ENVELOPE,
    // version and suite give UNSUPPORTED_ENVELOPE, binding rules give INVALID_BINDING, and
    // base64url text gives INVALID_ENCODING. The revision must be an integer literal; 7.0 and the
    // string "7" are both refused.
    const Case cases[] = {
        {"extra", "1", "INVALID_ENVELOPE"},
        {"tag", "", "INVALID_ENVELOPE"},
        {"v", "3", "UNSUPPORTED_ENVELOPE"},
        {"v", "\"1\"", "UNSUPPORTED_ENVELOPE"},
        {"suite", "\"AES-128-GCM\"", "UNSUPPORTED_ENVELOPE"},
        {"revision", "\"7\"", "INVALID_ENVELOPE"},
        {"revision", "7.5", "INVALID_ENVELOPE"},
        {"revision", "7.0", "INVALID_ENVELOPE"},
        {"tenant_id", "5", "INVALID_ENVELOPE"},
        {"purpose", "\"secret\"", "INVALID_ENVELOPE"},
        {"purpose", "null", "INVALID_ENVELOPE"},
        {"revision", "0", "INVALID_BINDING"},
        {"key_epoch", "9007199254740992", "INVALID_BINDING"},
        {"key_epoch", "18446744073709551615", "INVALID_BINDING"},
        {"object_id", "\"a.b\"", "INVALID_BINDING"},
        {"nonce", "\"AAAAAAAAAAAAAAAA=\"", "INVALID_ENCODING"},
        {"nonce", "\"AAAAAAAAAAA+AAAA\"", "INVALID_ENCODING"},
        {"nonce", "\"AAAAAAAAAAA/AAAA\"", "INVALID_ENCODING"},
        {"nonce", "\"AAAAAAAAAAAAAAA\"", "INVALID_ENCODING"}, // 11 bytes
        {"nonce", "12", "INVALID_ENCODING"},
        {"tag", "\"AAAAAAAAAAAAAAAAAAAAAB\"", "INVALID_ENCODING"}, // non-zero unused bits
        {"ciphertext", "\"A\"", "INVALID_ENCODING"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromJsonCode(withMember(e, c.key, c.raw)), c.code) << c.key << " = " << c.raw;
    }
    // The first broken rule wins: a wrong key set beats a wrong version.
    EXPECT_EQ(fromJsonCode(withMember(withMember(e, "v", "3"), "x", "1")), "INVALID_ENVELOPE");
    // A version error is reported before a type error in a field.
    EXPECT_EQ(fromJsonCode(withMember(withMember(e, "v", "3"), "revision", "\"7\"")), "UNSUPPORTED_ENVELOPE");
    // A binding error is reported before a bad nonce encoding.
    EXPECT_EQ(fromJsonCode(withMember(withMember(e, "revision", "0"), "nonce", "\"x\"")), "INVALID_BINDING");
    // A JSON array is refused as an envelope before any field is read.
    EXPECT_EQ(fromJsonCode("[1]"), "INVALID_ENVELOPE");
    // v 1.0 is the number one and accepted.
    EXPECT_EQ(fromJsonCode(withMember(e, "v", "1.0")), "no failure");
}

TEST(VaultCipher, SealsAndOpensDocuments)
{
    const VaultCipher cipher;
    const auto key = cipher.newDataKey();
    // Data keys are 32 bytes, the key size of AES-256.
    EXPECT_EQ(key.size(), 32u);
    const auto doc = parse(R"({"nama":"Bu Sri ✓","n":[1,2]})");
    const VaultEnvelope a = cipher.sealDocument(doc.root(), ledgerBinding(), key);
    const VaultEnvelope b = cipher.sealDocument(doc.root(), ledgerBinding(), key);
    // Each seal draws a new nonce, so the same document under the same key gives different
    // ciphertexts.
    EXPECT_NE(a.nonce(), b.nonce());
    EXPECT_NE(a.ciphertext(), b.ciphertext());
    const json::Document opened = cipher.openDocument(a, key, ledgerBinding());
    json::Writer w;
    w.value(opened.root());
    // The opened document writes back byte for byte, including its non-ASCII text.
    EXPECT_EQ(w.text(), R"({"nama":"Bu Sri ✓","n":[1,2]})");

    // A binding that differs only in revision (8 against 7) is refused before decryption.
    EXPECT_EQ(vaultCode([&] { cipher.openDocument(a, key, ledgerBinding(8)); }), "CONTEXT_MISMATCH");
    // The right binding with the wrong key fails at the tag check.
    EXPECT_EQ(vaultCode([&] { cipher.openDocument(a, filledKey(9), ledgerBinding()); }),
              "AUTHENTICATION_FAILED");
    // A 16-byte key is refused by its length, before any decryption.
    EXPECT_EQ(vaultCode([&] { cipher.openDocument(a, SecretBytes(16), ledgerBinding()); }),
              "INVALID_DATA_KEY");
    // Sealing a document whose root is not an object is refused.
    EXPECT_EQ(vaultCode([&] { cipher.sealDocument(parse("[1]").root(), ledgerBinding(), key); }),
              "INVALID_DOCUMENT");
}

TEST(VaultCipher, PlaintextThatIsNotAJsonObjectIsInvalidDocument)
{
    const VaultCipher cipher;
    const auto key = filledKey(3);
    // An array, a truncated object, a bare string, a string with an invalid UTF-8 byte, and empty
    // text. seal takes raw bytes, so all of them seal, and the check happens when the document is
    // opened.
    for (const std::string payload : {"[1,2]", "{\"a\":", "\"text\"", "{\"a\":\"\xff\"}", ""}) {
        const auto e = cipher.seal(bytesOf(payload), key, ledgerBinding(), VaultPurpose::document);
        EXPECT_EQ(vaultCode([&] { cipher.openDocument(e, key, ledgerBinding()); }), "INVALID_DOCUMENT")
            << payload;
    }
}

TEST(VaultCipher, SizeLimitIsExactlyEightMebibytes)
{
    const VaultCipher cipher;
    const auto key = filledKey(5);
    // A JSON object of exactly 8,388,608 bytes: {"a":"xxx..."}.
    std::string text = "{\"a\":\"" + std::string(VaultCipher::maxPayload - 8, 'x') + "\"}";
    ASSERT_EQ(text.size(), VaultCipher::maxPayload);
    const auto e = cipher.sealDocumentText(text, ledgerBinding(), key);
    // The ciphertext has the plaintext's length; the authentication tag is kept apart.
    EXPECT_EQ(e.ciphertext().size(), VaultCipher::maxPayload);
    // The envelope at the limit is also sent through JSON and parsed back, so the limit holds for
    // the text form as well.
    const auto reread = parse(e.toJson());
    const auto back = VaultEnvelope::fromJson(reread.root());
    EXPECT_EQ(cipher.openDocument(back, key, ledgerBinding()).root().get("a").asString().size(),
              VaultCipher::maxPayload - 8);
    // One more x makes the text maxPayload + 1 bytes, which is refused before sealing.
    text.insert(text.size() - 2, "x");
    EXPECT_EQ(vaultCode([&] { cipher.sealDocumentText(text, ledgerBinding(), key); }), "DOCUMENT_TOO_LARGE");
}

TEST(VaultCipher, SubstitutionMatrixNeverOpens)
{
    const VaultCipher cipher;
    const auto key = filledKey(11);
    const VaultBinding base("tenant-a", "business-ledger", 7, 1);
    const auto payload = bytesOf(R"({"x":1})");
    const VaultEnvelope sealed = cipher.seal(payload, key, base, VaultPurpose::document);

    // Each binding field changed in turn, and the purpose swapped, on the opening side.
    const VaultBinding others[] = {
        VaultBinding("tenant-b", "business-ledger", 7, 1), VaultBinding("tenant-a", "vault-key-check", 7, 1),
        VaultBinding("tenant-a", "business-ledger", 8, 1), VaultBinding("tenant-a", "business-ledger", 7, 2)};
    for (const auto& other : others) {
        // The envelope still names the base binding, so opening against another binding is refused
        // by comparing labels, before decryption.
        EXPECT_EQ(vaultCode([&] { cipher.open(sealed, key, other, VaultPurpose::document); }),
                  "CONTEXT_MISMATCH");
        // The same lie told by the envelope too (its identity fields rewritten to match): the
        // additional data no longer matches what was sealed.
        const VaultEnvelope relabelled(other, VaultPurpose::document, sealed.nonce(), sealed.ciphertext(),
                                       sealed.tag());
        EXPECT_EQ(vaultCode([&] { cipher.open(relabelled, key, other, VaultPurpose::document); }),
                  "AUTHENTICATION_FAILED");
    }
    EXPECT_EQ(vaultCode([&] { cipher.open(sealed, key, base, VaultPurpose::dataKey); }), "CONTEXT_MISMATCH");
    const VaultEnvelope swappedPurpose(base, VaultPurpose::dataKey, sealed.nonce(), sealed.ciphertext(),
                                       sealed.tag());
    EXPECT_EQ(vaultCode([&] { cipher.open(swappedPurpose, key, base, VaultPurpose::dataKey); }),
              "AUTHENTICATION_FAILED");

    // Ciphertexts swapped between objects and between tenants under the same key.
    const VaultBinding otherObject("tenant-a", "vault-key-check", 1, 1);
    const VaultBinding otherTenant("tenant-b", "business-ledger", 7, 1);
    for (const auto& target : {otherObject, otherTenant}) {
        // A genuine envelope for the target, whose nonce and tag are mixed with the other
        // envelope's ciphertext below.
        const VaultEnvelope victim = cipher.seal(payload, key, target, VaultPurpose::document);
        const VaultEnvelope spliced(target, VaultPurpose::document, sealed.nonce(), sealed.ciphertext(),
                                    sealed.tag());
        EXPECT_EQ(vaultCode([&] { cipher.open(spliced, key, target, VaultPurpose::document); }),
                  "AUTHENTICATION_FAILED");
        // Neither nonce and tag from one envelope nor ciphertext from another opens under the
        // target's label.
        const VaultEnvelope mixed(target, VaultPurpose::document, victim.nonce(), sealed.ciphertext(),
                                  victim.tag());
        EXPECT_EQ(vaultCode([&] { cipher.open(mixed, key, target, VaultPurpose::document); }),
                  "AUTHENTICATION_FAILED");
    }
}

TEST(VaultCipher, EveryBitFlipAndTruncationGivesOneStableCode)
{
    const VaultCipher cipher;
    const auto key = filledKey(21);
    const VaultBinding b = ledgerBinding();
    const VaultEnvelope e = cipher.seal(bytesOf(R"({"secret":"isi"})"), key, b, VaultPurpose::document);
    std::set<std::string> codes;
    // Rebuilds an envelope with the original binding and purpose around the given parts, and
    // records the code its opening gives.
    const auto open = [&](const VaultEnvelope::Nonce& n, const std::vector<std::uint8_t>& c,
                          const VaultEnvelope::Tag& t) {
        std::string code = vaultCode([&] {
            cipher.open(VaultEnvelope(b, VaultPurpose::document, n, c, t), key, b, VaultPurpose::document);
        });
        codes.insert(code);
    };
    for (std::size_t bit = 0; bit < e.nonce().size() * 8; ++bit) {
        auto n = e.nonce();
        // bit / 8 picks the byte and bit % 8 the bit within it: bit 13 flips mask 0x20 in byte 1.
        n[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        open(n, e.ciphertext(), e.tag());
    }
    for (std::size_t bit = 0; bit < e.ciphertext().size() * 8; ++bit) {
        auto c = e.ciphertext();
        c[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        open(e.nonce(), c, e.tag());
    }
    for (std::size_t bit = 0; bit < e.tag().size() * 8; ++bit) {
        auto t = e.tag();
        t[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        open(e.nonce(), e.ciphertext(), t);
    }
    // Every shorter ciphertext, from empty up to one byte short, is tried.
    for (std::size_t n = 0; n < e.ciphertext().size(); ++n) {
        open(e.nonce(), std::vector<std::uint8_t>(e.ciphertext().begin(), e.ciphertext().begin() + n),
             e.tag());
    }
    // Every altered or shortened envelope gives the one code AUTHENTICATION_FAILED, with no other
    // code in the set.
    EXPECT_EQ(codes, std::set<std::string>{"AUTHENTICATION_FAILED"});

    // Truncated nonce and tag texts never make an envelope.
    const std::string nonceText = base64url::encode(e.nonce()), tagText = base64url::encode(e.tag());
    std::set<std::string> textCodes;
    // Every prefix of the 16-character nonce text, from the empty string on, is refused while the
    // envelope is being parsed.
    for (std::size_t n = 0; n < nonceText.size(); ++n) {
        textCodes.insert(fromJsonCode(withMember(e, "nonce", "\"" + nonceText.substr(0, n) + "\"")));
    }
    for (std::size_t n = 0; n < tagText.size(); ++n) {
        textCodes.insert(fromJsonCode(withMember(e, "tag", "\"" + tagText.substr(0, n) + "\"")));
    }
    EXPECT_EQ(textCodes, std::set<std::string>{"INVALID_ENCODING"});
}

TEST(VaultCipher, AdditionalDataFollowsTheFixedRule)
{
    // The label text in the additional data is 19 characters long.
    EXPECT_EQ(VaultCipher::vaultLabel.size(), 19u);
    // The additional data is a compact JSON array of label, envelope version, suite, purpose,
    // tenant, object, revision and key epoch. Both sides of the seal must build it identically.
    EXPECT_EQ(VaultCipher::aad(VaultBinding("biz", "business-ledger", 7, 1), VaultPurpose::document),
              R"(["KORVILA-VAULT-SEAL1",1,"AES-256-GCM","document","biz","business-ledger",7,1])");
}
