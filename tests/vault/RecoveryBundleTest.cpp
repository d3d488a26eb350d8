/*
 * Tests the owner's recovery code, the wrapping of the data key under that code, and the
 * enrollment bundle that pairs a recovery envelope with a key-check envelope. A draft made for a
 * tenant holds a fresh data key, a recovery secret and the matching bundle. Parsing a bundle
 * checks its members, the identity, purpose and size of both envelopes against the tenant, and
 * verifying one opens the check envelope with a data key and validates the document inside. The
 * error codes for each refusal are pinned case by case.
 */
#include "VaultTestSupport.h"
#include "vault/EnrollmentBundle.h"
#include "vault/RecoverySecret.h"
#include "vault/VaultCipher.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

using namespace korvila;
using korvila::test::filledKey;
using korvila::test::vaultCode;

namespace {

const std::string tenant = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Builds bundle JSON by hand, with optional extra members placed before the closing brace, so
// tests can add members or pair envelopes a draft would never produce.
std::string bundleJson(const VaultEnvelope& recovery, const VaultEnvelope& check,
                       const std::string& extra = {})
{
    return "{\"recovery\":" + recovery.toJson() + ",\"check\":" + check.toJson() + extra + "}";
}

std::string parseCode(const std::string& text, const std::string& tenantId = tenant)
{
    // Failures from JSON parsing and from bundle parsing both come back as codes; success gives
    // "no failure".
    return vaultCode([&] {
        const auto doc = json::Document::parse(text);
        (void)EnrollmentBundle::parse(doc.root(), tenantId);
    });
}

} // namespace

TEST(RecoverySecret, ExportsAndReadsBackTypedOrPastedCodes)
{
    const VaultCipher cipher;
    const RecoverySecret secret = cipher.newRecoverySecret();
    const std::string code = secret.exportForOwner();
    // 48 characters: the five-character prefix plus 43, the unpadded base64url length of 32 bytes
    // (32 × 4 / 3 rounded up).
    ASSERT_EQ(code.size(), 48u);
    EXPECT_EQ(code.substr(0, 5), "KVL1.");
    EXPECT_TRUE(RecoverySecret::fromOwnerInput(code).key().sameAs(secret.key()));

    std::string grouped, lines;
    // grouped puts a space after every fourth character; lines breaks after the 16th and 32nd
    // characters with a carriage return, line feed and tab.
    for (std::size_t i = 0; i < code.size(); ++i) {
        grouped += code[i];
        if (i % 4 == 3) {
            grouped += ' ';
        }
        lines += code[i];
        if (i == 15 || i == 31) {
            lines += "\r\n\t";
        }
    }
    // Wraps and splits the code with multi-byte UTF-8 space characters, which must be skipped like
    // ASCII whitespace.
    const std::string unicodeSpaces =
        "\xc2\xa0" + code.substr(0, 10) + "\xe2\x80\x83" + code.substr(10) + "\xe3\x80\x80";
    for (const auto& text : {grouped, lines, unicodeSpaces}) {
        EXPECT_TRUE(RecoverySecret::fromOwnerInput(text).key().sameAs(secret.key())) << text;
    }

    std::string lowerPrefix = "kvl1." + code.substr(5);
    // Lowercase prefix, one character short, one too many, prefix only, empty, another prefix
    // version, a padding sign in the last place, and 43 characters of '_', whose last one sets the
    // two bits beyond 32 bytes (43 × 6 = 258).
    const std::string bad[] = {lowerPrefix,
                               code.substr(0, 47),
                               code + "A",
                               "KVL1",
                               "",
                               "KVL2." + code.substr(5),
                               code.substr(0, 47) + "=",
                               "KVL1." + std::string(43, '_')};
    for (const auto& text : bad) {
        EXPECT_EQ(vaultCode([&] { RecoverySecret::fromOwnerInput(text); }), "INVALID_RECOVERY_CODE") << text;
    }
    // The standard-base64 "+" and "/" in place of the url-safe "-" and "_".
    SecretBytes fb(32);
    // Each input group is 0xfb 0xfb 0xfb, giving the 6-bit values 62, 63, 47 and 59, so the code
    // starts "-_v7" and holds both url-safe characters.
    std::fill(fb.data(), fb.data() + 32, std::uint8_t(0xfb));
    const std::string urlSafe = RecoverySecret(fb).exportForOwner();
    ASSERT_EQ(urlSafe.substr(5, 4), "-_v7");
    EXPECT_TRUE(RecoverySecret::fromOwnerInput(urlSafe).key().sameAs(fb));
    for (const auto& [from, to] : {std::pair{'-', '+'}, std::pair{'_', '/'}}) {
        std::string standard = urlSafe;
        // Only the first occurrence is swapped; the standard-alphabet characters are refused, not
        // mapped.
        standard[standard.find(from)] = to;
        EXPECT_EQ(vaultCode([&] { RecoverySecret::fromOwnerInput(standard); }), "INVALID_RECOVERY_CODE")
            << standard;
    }
}

TEST(RecoverySecret, WrapsAndRecoversTheDataKeyOnlyWithTheRightCodeAndTenant)
{
    const VaultCipher cipher;
    const auto dataKey = cipher.newDataKey();
    const auto secret = cipher.newRecoverySecret();
    const VaultEnvelope wrapped = cipher.wrapForRecovery(dataKey, secret, tenant);
    // The first purpose member in the wrapped JSON carries the dataKey value.
    EXPECT_EQ(wrapped.toJson().find("\"purpose\":\"dataKey\""), wrapped.toJson().find("\"purpose\""));
    // The wrapped ciphertext is exactly the 32-byte key length.
    EXPECT_EQ(wrapped.ciphertext().size(), 32u);
    EXPECT_TRUE(cipher.recoverDataKey(wrapped, secret, tenant).sameAs(dataKey));

    EXPECT_EQ(vaultCode([&] { cipher.recoverDataKey(wrapped, cipher.newRecoverySecret(), tenant); }),
              "AUTHENTICATION_FAILED");
    // A wrong secret and a wrong tenant give different codes.
    EXPECT_EQ(vaultCode([&] { cipher.recoverDataKey(wrapped, secret, "another-business"); }),
              "CONTEXT_MISMATCH");
    EXPECT_EQ(vaultCode([&] { cipher.wrapForRecovery(SecretBytes(31), secret, tenant); }),
              "INVALID_DATA_KEY");
    // A recovery envelope that holds something other than 32 bytes.
    const auto shortPayload = cipher.seal(std::vector<std::uint8_t>(31, 1), secret.key(),
                                          VaultCipher::keyBinding(tenant), VaultPurpose::dataKey);
    EXPECT_EQ(vaultCode([&] { cipher.recoverDataKey(shortPayload, secret, tenant); }), "INVALID_DATA_KEY");
}

TEST(EnrollmentBundle, ParseChecksMembersIdentityPurposeAndSize)
{
    const VaultCipher cipher;
    const EnrollmentDraft draft = EnrollmentDraft::create(cipher, tenant);
    const auto& r = draft.bundle().recovery();
    const auto& c = draft.bundle().check();
    const std::string good = draft.bundle().toJson();
    // The draft serialises as the recovery member then the check member with nothing else, and
    // parsing that text gives back the same bundle.
    EXPECT_EQ(good, bundleJson(r, c));
    const auto parsedDoc = json::Document::parse(good);
    const EnrollmentBundle parsed = EnrollmentBundle::parse(parsedDoc.root(), tenant);
    EXPECT_TRUE(EnrollmentBundle::sameBundle(parsed, draft.bundle()));

    const auto key = draft.dataKey();
    const auto sealCheck = [&](const VaultBinding& b, VaultPurpose p) {
        return cipher.seal(std::vector<std::uint8_t>(10, 1), key, b, p);
    };
    const auto checkB = EnrollmentBundle::checkBinding(tenant);
    struct Case
    {
        std::string name, text, code;
    };
    // Each case breaks one rule of the recovery or check envelope; the 3072- and 3073-byte check
    // pair puts the size limit exactly at 3072 bytes of plaintext.
    const Case cases[] = {
        {"third member", bundleJson(r, c, ",\"x\":1"), "INVALID_ENROLLMENT"},
        {"recovery not object", "{\"recovery\":1,\"check\":" + c.toJson() + "}", "INVALID_ENROLLMENT"},
        {"missing check", "{\"recovery\":" + r.toJson() + "}", "INVALID_ENROLLMENT"},
        {"bad envelope", "{\"recovery\":{},\"check\":" + c.toJson() + "}", "INVALID_ENVELOPE"},
        {"recovery revision 2",
         bundleJson(cipher.seal(key.bytes(), key, VaultBinding(tenant, "recovery-data-key", 2, 1),
                                VaultPurpose::dataKey),
                    c),
         "INVALID_ENROLLMENT"},
        {"recovery of another business",
         bundleJson(cipher.wrapForRecovery(key, draft.secret(), "other-biz"), c), "INVALID_ENROLLMENT"},
        {"recovery wrong object",
         bundleJson(cipher.seal(key.bytes(), key, VaultBinding(tenant, "vault-key-check", 1, 1),
                                VaultPurpose::dataKey),
                    c),
         "INVALID_ENROLLMENT"},
        {"recovery 31 bytes",
         bundleJson(cipher.seal(std::vector<std::uint8_t>(31, 0), key, VaultCipher::keyBinding(tenant),
                                VaultPurpose::dataKey),
                    c),
         "INVALID_ENROLLMENT"},
        {"check purpose dataKey", bundleJson(r, sealCheck(checkB, VaultPurpose::dataKey)),
         "INVALID_ENROLLMENT"},
        {"check key epoch 2",
         bundleJson(r, sealCheck(VaultBinding(tenant, "vault-key-check", 1, 2), VaultPurpose::document)),
         "INVALID_ENROLLMENT"},
        {"check 3073 bytes",
         bundleJson(r, cipher.seal(std::vector<std::uint8_t>(3073, 1), key, checkB, VaultPurpose::document)),
         "INVALID_ENROLLMENT"},
        {"check 3072 bytes",
         bundleJson(r, cipher.seal(std::vector<std::uint8_t>(3072, 1), key, checkB, VaultPurpose::document)),
         "no failure"},
    };
    for (const auto& k : cases) {
        // A malformed envelope keeps its own INVALID_ENVELOPE code; every other fault becomes
        // INVALID_ENROLLMENT.
        EXPECT_EQ(parseCode(k.text), k.code) << k.name;
    }
    // A sound bundle parsed for another tenant is refused.
    EXPECT_EQ(parseCode(good, "another-business"), "INVALID_ENROLLMENT");
}

TEST(EnrollmentBundle, VerifyProvesTheKey)
{
    const VaultCipher cipher;
    const EnrollmentDraft draft = EnrollmentDraft::create(cipher, tenant);
    EXPECT_NO_THROW(EnrollmentBundle::verify(draft.dataKey(), draft.bundle()));
    // A different data key cannot open the check envelope, so verification reports an
    // authentication failure.
    EXPECT_EQ(vaultCode([&] { EnrollmentBundle::verify(cipher.newDataKey(), draft.bundle()); }),
              "AUTHENTICATION_FAILED");
    const auto checkB = EnrollmentBundle::checkBinding(tenant);
    // The check document needs exactly type, a numeric v of 1 and this tenant's id: a v of 2,
    // another tenant, a missing id, an extra member and a string v each fail.
    const std::string wrongDocs[] = {
        R"({"type":"korvila-key-check","v":2,"tenant_id":")" + tenant + "\"}",
        R"({"type":"korvila-key-check","v":1,"tenant_id":"other"})",
        R"({"type":"korvila-key-check","v":1})",
        R"({"type":"korvila-key-check","v":1,"tenant_id":")" + tenant + R"(","x":0})",
        R"({"type":"korvila-key-check","v":"1","tenant_id":")" + tenant + "\"}",
    };
    for (const auto& doc : wrongDocs) {
        // The check is sealed correctly under the check binding, so only its content is wrong and
        // the code is INVALID_KEY_CHECK, not an authentication failure.
        const EnrollmentBundle b(draft.bundle().recovery(),
                                 cipher.sealDocumentText(doc, checkB, draft.dataKey()));
        EXPECT_EQ(vaultCode([&] { EnrollmentBundle::verify(draft.dataKey(), b); }), "INVALID_KEY_CHECK")
            << doc;
    }
    // Member order does not matter, only names and values.
    const EnrollmentBundle reordered(
        draft.bundle().recovery(),
        cipher.sealDocumentText(R"({"tenant_id":")" + tenant + R"(","v":1,"type":"korvila-key-check"})",
                                checkB, draft.dataKey()));
    EXPECT_NO_THROW(EnrollmentBundle::verify(draft.dataKey(), reordered));
}

TEST(EnrollmentDraft, HoldsAWorkingKitAndPrintsRedacted)
{
    const VaultCipher cipher;
    const EnrollmentDraft draft = EnrollmentDraft::create(cipher, tenant);
    // The owner's printed code parses back to a secret that recovers this draft's data key.
    const auto secret = RecoverySecret::fromOwnerInput(draft.ownerRecoveryCode());
    EXPECT_TRUE(cipher.recoverDataKey(draft.bundle().recovery(), secret, tenant).sameAs(draft.dataKey()));
    const EnrollmentDraft other = EnrollmentDraft::create(cipher, tenant);
    EXPECT_FALSE(EnrollmentBundle::sameBundle(draft.bundle(), other.bundle()));
    // Pairing one draft's recovery with another's check also differs, so sameBundle compares both
    // envelopes.
    EXPECT_FALSE(EnrollmentBundle::sameBundle(
        draft.bundle(), EnrollmentBundle(draft.bundle().recovery(), other.bundle().check())));
    std::ostringstream printed;
    printed << draft << " " << draft.bundle();
    // Streaming shows neither the draft's secrets nor the bundle's envelopes.
    EXPECT_EQ(printed.str(), "EnrollmentDraft(<redacted>) EnrollmentBundle(<encrypted>)");
}
