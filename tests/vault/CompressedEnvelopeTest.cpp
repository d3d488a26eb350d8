// The compressed document envelope (version 2): sealing, opening, what binds the version and the
// compression, and the refusal of broken frames and decompression bombs.

#include "VaultTestSupport.h"
#include "vault/DocumentCompression.h"
#include "vault/VaultCipher.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <zstd.h>

using namespace korvila;
using korvila::test::filledKey;
using korvila::test::vaultCode;

namespace {

const VaultBinding binding("biz-1", "business-ledger", 7, 1);

// A ledger-like document: many similar records, as the real one has.
std::string busyDocument(int records)
{
    std::string text = R"({"units":[)";
    for (int i = 0; i < records; ++i) {
        text += (i ? "," : "");
        text += R"({"id":"u-)" + std::to_string(i) + R"(","status":"pickedUp","price":18000,"day":")" +
                std::to_string(20260100 + i % 28) + R"("})";
    }
    return text + "]}";
}

std::string compact(const json::Document& doc)
{
    json::Writer w;
    w.value(doc.root());
    return w.take();
}

VaultEnvelope reread(const std::string& text)
{
    const json::Document doc = json::Document::parse(text);
    return VaultEnvelope::fromJson(doc.root());
}

// The envelope's JSON text with its version number replaced.
std::string withVersion(const VaultEnvelope& e, char version)
{
    std::string text = e.toJson();
    EXPECT_EQ(text.substr(0, 5), R"({"v":)");
    text[5] = version;
    return text;
}

// One zstd frame of `total` zero bytes, produced in small steps so the test itself stays small.
std::vector<std::uint8_t> zeroFrame(std::size_t total)
{
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    const std::vector<char> chunk(std::size_t{1} << 20, '\0');
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> out(ZSTD_CStreamOutSize());
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(chunk.size(), total - done);
        done += n;
        ZSTD_inBuffer in{chunk.data(), n, 0};
        const ZSTD_EndDirective mode = done == total ? ZSTD_e_end : ZSTD_e_continue;
        for (bool finished = false; !finished;) {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            const std::size_t left = ZSTD_compressStream2(cctx.get(), &o, &in, mode);
            EXPECT_FALSE(ZSTD_isError(left));
            frame.insert(frame.end(), out.begin(), out.begin() + std::ptrdiff_t(o.pos));
            finished = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
        }
    }
    return frame;
}

} // namespace

TEST(CompressedEnvelope, SealsOpensAndTravelsAsVersionTwo)
{
    const VaultCipher cipher;
    const auto key = filledKey(4);
    const std::string text = busyDocument(5000);
    const VaultEnvelope e = cipher.sealDocumentText(text, binding, key, EnvelopeVersion::compressed);
    EXPECT_EQ(e.version(), EnvelopeVersion::compressed);
    EXPECT_LT(e.ciphertext().size() * 5, text.size());
    const std::string json = e.toJson();
    EXPECT_EQ(json.substr(0, 7), R"({"v":2,)");
    const VaultEnvelope back = reread(json);
    EXPECT_EQ(back, e);
    EXPECT_EQ(compact(cipher.openDocument(back, key, binding)), text);

    // A plain envelope still opens, and the two never compare equal.
    const VaultEnvelope plain = cipher.sealDocumentText(text, binding, key);
    EXPECT_EQ(plain.toJson().substr(0, 7), R"({"v":1,)");
    EXPECT_EQ(compact(cipher.openDocument(reread(plain.toJson()), key, binding)), text);
    EXPECT_FALSE(plain == e);

    // The wrong key or identity keeps its codes.
    EXPECT_EQ(vaultCode([&] { cipher.openDocument(e, filledKey(5), binding); }), "AUTHENTICATION_FAILED");
    EXPECT_EQ(vaultCode([&] { cipher.openDocument(e, key, VaultBinding("biz-1", "business-ledger", 8, 1)); }),
              "CONTEXT_MISMATCH");
}

TEST(CompressedEnvelope, VersionAndCompressionAreAuthenticated)
{
    EXPECT_EQ(VaultCipher::aad(binding, VaultPurpose::document, EnvelopeVersion::compressed),
              R"(["KORVILA-VAULT-SEAL1",2,"AES-256-GCM","zstd","document","biz-1","business-ledger",7,1])");
    EXPECT_EQ(VaultCipher::aad(binding, VaultPurpose::document, EnvelopeVersion::plain),
              VaultCipher::aad(binding, VaultPurpose::document));

    const VaultCipher cipher;
    const auto key = filledKey(6);
    const std::string text = busyDocument(10);
    const VaultEnvelope compressed = cipher.sealDocumentText(text, binding, key, EnvelopeVersion::compressed);
    const VaultEnvelope plain = cipher.sealDocumentText(text, binding, key);
    EXPECT_EQ(vaultCode([&] { cipher.openDocument(reread(withVersion(compressed, '1')), key, binding); }),
              "AUTHENTICATION_FAILED");
    EXPECT_EQ(vaultCode([&] { cipher.openDocument(reread(withVersion(plain, '2')), key, binding); }),
              "AUTHENTICATION_FAILED");

    // Only documents are compressed: a version 2 data key is not a format this vault knows.
    const VaultEnvelope wrapped =
        cipher.wrapForRecovery(cipher.newDataKey(), cipher.newRecoverySecret(), "biz-1");
    EXPECT_EQ(vaultCode([&] { reread(withVersion(wrapped, '2')); }), "UNSUPPORTED_ENVELOPE");
}

TEST(CompressedEnvelope, BrokenFramesAreInvalidCompression)
{
    const VaultCipher cipher;
    const auto key = filledKey(7);
    const SecretBytes good = documentCompression::compress(busyDocument(200));
    const std::vector<std::uint8_t> frame(good.bytes().begin(), good.bytes().end());
    auto truncated = frame;
    truncated.resize(frame.size() - 9);
    auto trailing = frame;
    trailing.push_back(0);
    auto twoFrames = frame;
    twoFrames.insert(twoFrames.end(), frame.begin(), frame.end());
    auto flipped = frame;
    flipped[frame.size() / 2] ^= 0x40;
    const std::vector<std::uint8_t> garbage{'{', '"', 'a', '"', ':', '1', '}'};
    // A bare header that declares a content size of 2^40 bytes: refused as truncated, never
    // allocated.
    const std::vector<std::uint8_t> hugeClaim{0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0, 0, 0, 0, 0, 1, 0, 0};
    const std::vector<std::vector<std::uint8_t>> cases{
        truncated, trailing, twoFrames, flipped, garbage, std::vector<std::uint8_t>{}, hugeClaim};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const VaultEnvelope e =
            cipher.seal(cases[i], key, binding, VaultPurpose::document, EnvelopeVersion::compressed);
        EXPECT_EQ(vaultCode([&] { cipher.openDocument(e, key, binding); }), "INVALID_COMPRESSION")
            << "case " << i;
    }
    // A sound frame of text that is not a JSON object is still an invalid document.
    const SecretBytes array = documentCompression::compress("[1,2]");
    const VaultEnvelope e =
        cipher.seal(array.bytes(), key, binding, VaultPurpose::document, EnvelopeVersion::compressed);
    EXPECT_EQ(vaultCode([&] { cipher.openDocument(e, key, binding); }), "INVALID_DOCUMENT");
}

TEST(CompressedEnvelope, LimitsApplyToTheFrameAndTheDocument)
{
    const VaultCipher cipher;
    const auto key = filledKey(8);
    const std::size_t limit = documentCompression::maxDocumentBytes;

    // A bomb: a frame of a few kilobytes that inflates one byte past the limit.
    const auto bomb = zeroFrame(limit + 1);
    ASSERT_LT(bomb.size(), 64u << 10);
    const VaultEnvelope e =
        cipher.seal(bomb, key, binding, VaultPurpose::document, EnvelopeVersion::compressed);
    EXPECT_EQ(vaultCode([&] { cipher.openDocument(e, key, binding); }), "DOCUMENT_TOO_LARGE");
    // Exactly at the limit the frame inflates (the zeros are then no JSON).
    EXPECT_EQ(documentCompression::decompress(zeroFrame(limit)).size, limit);
    // A smaller bound stops early, whatever the frame holds.
    EXPECT_EQ(vaultCode([&] { documentCompression::decompress(bomb, 1000); }), "DOCUMENT_TOO_LARGE");

    // Sealing: the document text up to 64 MiB, its frame up to 8,388,608 bytes.
    std::string big = "{\"a\":\"" + std::string(limit - 8, 'x') + "\"}";
    ASSERT_EQ(big.size(), limit);
    const VaultEnvelope sealed = cipher.sealDocumentText(big, binding, key, EnvelopeVersion::compressed);
    EXPECT_EQ(cipher.openDocument(sealed, key, binding).root().get("a").asString().size(), limit - 8);
    big.insert(big.size() - 2, "x");
    EXPECT_EQ(vaultCode([&] { cipher.sealDocumentText(big, binding, key, EnvelopeVersion::compressed); }),
              "DOCUMENT_TOO_LARGE");
    // Text that hardly compresses: 12 MiB of random base64url gives a frame over 8 MiB.
    std::string noisy = "{\"a\":\"";
    std::uint32_t state = 12345;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    while (noisy.size() < (std::size_t{12} << 20)) {
        state = state * 1664525u + 1013904223u;
        noisy += alphabet[state >> 26];
    }
    noisy += "\"}";
    EXPECT_EQ(vaultCode([&] { cipher.sealDocumentText(noisy, binding, key, EnvelopeVersion::compressed); }),
              "DOCUMENT_TOO_LARGE");
}
