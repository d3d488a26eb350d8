// The AES-GCM vectors of Project Wycheproof (256-bit key, 96-bit nonce, 128-bit tag) through the
// very EVP path the cipher uses.
#include "vault/AesGcm.h"

#include "json/Json.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace korvila;

namespace {

std::vector<std::uint8_t> hex(std::string_view s)
{
    // An odd trailing digit is dropped, and an empty field such as an empty aad or msg yields an
    // empty vector.
    std::vector<std::uint8_t> out(s.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Each pair of characters is parsed in base 16, so "a7" becomes 167; a non-hex pair makes
        // std::stoi throw and fails the test.
        out[i] = std::uint8_t(std::stoi(std::string(s.substr(2 * i, 2)), nullptr, 16));
    }
    return out;
}

} // namespace

TEST(Wycheproof, AesGcm256With96BitNonceAnd128BitTag)
{
    const std::filesystem::path file =
        std::filesystem::path(KORVILA_SHARED_DIR) / "vectors/wycheproof_aes_gcm_test.json";
    if (!std::filesystem::exists(file)) {
        GTEST_SKIP() << "Wycheproof vectors not found at " << file << " (the shared folder is absent)";
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto doc = json::Document::parse(text.str());
    int valid = 0, invalid = 0;
    for (const auto group : doc.root().get("testGroups").elements()) {
        // Only groups with a 256-bit key, 96-bit nonce and 128-bit tag are run, matching the
        // cipher's fixed parameters.
        if (group.get("keySize").asInt64() != 256 || group.get("ivSize").asInt64() != 96 ||
            group.get("tagSize").asInt64() != 128) {
            continue;
        }
        for (const auto t : group.get("tests").elements()) {
            const auto id = t.get("tcId").asInt64();
            const auto key = hex(t.get("key").asString()), iv = hex(t.get("iv").asString()),
                       aad = hex(t.get("aad").asString()), msg = hex(t.get("msg").asString()),
                       ct = hex(t.get("ct").asString()), tag = hex(t.get("tag").asString());
            const std::string result(t.get("result").asString());
            // The extra byte keeps data() pointing at real storage even when ct is empty, and is
            // removed again after decrypting. The 0xAA fill lets the invalid branch see whether
            // decrypt overwrote the output.
            std::vector<std::uint8_t> plain(ct.size() + 1, 0xAA);
            const bool opened = aesgcm::decrypt(key, iv, aad, ct, tag, plain.data());
            plain.pop_back();
            if (result == "valid") {
                ++valid;
                EXPECT_TRUE(opened) << "tcId " << id;
                EXPECT_EQ(plain, msg) << "tcId " << id;
                std::vector<std::uint8_t> sealed(msg.size()), sealedTag(16);
                // Valid cases are also sealed again, and must reproduce the vector's ciphertext
                // and 16-byte tag exactly.
                aesgcm::encrypt(key, iv, aad, msg, sealed.data(), sealedTag.data());
                EXPECT_EQ(sealed, ct) << "tcId " << id;
                EXPECT_EQ(sealedTag, tag) << "tcId " << id;
            } else {
                ++invalid;
                EXPECT_FALSE(opened) << "tcId " << id;
                // A rejected tag must leave the output all zero, so neither the 0xAA fill nor any
                // decrypted bytes may remain.
                EXPECT_EQ(plain, std::vector<std::uint8_t>(ct.size(), 0)) << "plaintext leaked, tcId " << id;
            }
        }
    }
    // The total is pinned, so a changed vector file or group filter fails here instead of silently
    // checking fewer cases.
    EXPECT_EQ(valid + invalid, 66);
    RecordProperty("valid", valid);
    RecordProperty("invalid", invalid);
    std::cout << "Wycheproof AES-256-GCM: " << valid << " valid, " << invalid << " invalid cases checked\n";
}
