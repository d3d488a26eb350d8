// Sealing and opening with the vault: 8 MiB ledger documents and 32-byte keys, beside the raw
// EVP AES-256-GCM path and a plain memcpy of the same size. Compare with `openssl speed -evp
// aes-256-gcm` run in the same session. Throughput is reported as bytes of plaintext per second.
#include "vault/AesGcm.h"
#include "vault/VaultCipher.h"

#include "json/Json.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

using namespace korvila;

namespace {

// All 8 MiB benchmarks report throughput as iterations times this size (8,388,608 bytes), whatever
// extra bytes the envelope or JSON adds.
constexpr std::size_t documentSize = 8u * 1024u * 1024u; // the largest document a seal accepts

// A ledger-like compact JSON object of exactly `size` bytes.
std::string ledgerText(std::size_t size)
{
    std::string s = "{\"schemaVersion\":4,\"orders\":[";
    // The 200-byte margin leaves room for one more order record and the closing text, so the
    // padding count below can never go negative.
    for (int i = 0; s.size() + 200 < size; ++i) {
        if (i) {
            s += ',';
        }
        // Adding i to 100000000000 keeps the last id group at twelve digits for every i up to
        // 899999999999.
        s += "{\"id\":\"0f8fad5b-d9cb-469f-a165-" + std::to_string(100000000000 + i) +
             "\",\"nik\":\"3171234567890123\",\"nama\":\"Pelanggan " + std::to_string(i) +
             "\",\"status\":\"picked\",\"revision\":" + std::to_string(i % 97) + "}";
    }
    s += "],\"pad\":\"";
    // Pads to the exact size: if s holds 8,388,500 bytes here, 106 'x' characters are added and
    // the two closing characters bring it to 8,388,608.
    s += std::string(size - s.size() - 2, 'x');
    s += "\"}";
    return s;
}

const std::string& document()
{
    // Built once, on the first call from any benchmark, and shared by all of them afterwards; C++
    // makes this static's initialisation thread-safe.
    static const std::string text = ledgerText(documentSize);
    return text;
}

// Every seal and open uses this one binding, so each open passes the binding that sealed; WrapKey
// and RecoverKey take only its tenant id.
const VaultBinding binding("0f8fad5b-d9cb-469f-a165-70867728950e", "business-ledger", 7, 1);

void SealDocument(benchmark::State& state)
{
    const VaultCipher cipher;
    // The key is made before the loop, so key generation is never timed.
    const auto key = cipher.newDataKey();
    for (auto _ : state) {
        auto e = cipher.sealDocumentText(document(), binding, key);
        benchmark::DoNotOptimize(e);
    }
    // For example, 100 iterations report 838,860,800 bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void SealDocumentToJson(benchmark::State& state)
{
    const VaultCipher cipher;
    const auto key = cipher.newDataKey();
    for (auto _ : state) {
        // Timed together with the envelope's serialisation to text.
        std::string text = cipher.sealDocumentText(document(), binding, key).toJson();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void OpenDocumentFromJson(benchmark::State& state)
{
    const VaultCipher cipher;
    const auto key = cipher.newDataKey();
    // Sealed and serialised once, outside the timed loop.
    const std::string envelope = cipher.sealDocumentText(document(), binding, key).toJson();
    json::Limits limits;
    // Set explicitly to twice the document size, to leave room for the envelope text that carries
    // the sealed payload.
    limits.maxBytes = 16u * 1024u * 1024u;
    for (auto _ : state) {
        // Each iteration parses the envelope text, rebuilds the envelope, decrypts it and parses
        // the plaintext as JSON.
        const json::Document parsed = json::Document::parse(envelope, limits);
        const json::Document opened =
            cipher.openDocument(VaultEnvelope::fromJson(parsed.root()), key, binding);
        // Reading the root's size makes the parsed document observable, so the work cannot be
        // dropped.
        benchmark::DoNotOptimize(opened.root().size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void OpenBytes(benchmark::State& state)
{
    const VaultCipher cipher;
    const auto key = cipher.newDataKey();
    const VaultEnvelope e = cipher.sealDocumentText(document(), binding, key);
    for (auto _ : state) {
        // Decrypts without parsing; the gap between this and OpenDocument is the cost of the
        // parse.
        auto plain = cipher.open(e, key, binding, VaultPurpose::document);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void RawEvpEncrypt(benchmark::State& state)
{
    // Constant key and nonce and an empty third argument keep this path free of key generation and
    // binding data.
    const std::vector<std::uint8_t> key(32, 7), nonce(12, 1);
    std::vector<std::uint8_t> out(document().size()), tag(16);
    // Views the document's characters as bytes without copying them.
    const auto* in = reinterpret_cast<const std::uint8_t*>(document().data());
    for (auto _ : state) {
        aesgcm::encrypt(key, nonce, {}, {in, document().size()}, out.data(), tag.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void RawEvpDecrypt(benchmark::State& state)
{
    const std::vector<std::uint8_t> key(32, 7), nonce(12, 1);
    std::vector<std::uint8_t> sealed(document().size()), tag(16), out(document().size());
    // Ciphertext and tag are made once, so each timed decrypt checks the tag of real data.
    aesgcm::encrypt(key, nonce, {},
                    {reinterpret_cast<const std::uint8_t*>(document().data()), document().size()},
                    sealed.data(), tag.data());
    for (auto _ : state) {
        const bool ok = aesgcm::decrypt(key, nonce, {}, sealed, tag, out.data());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void OpenDocument(benchmark::State& state)
{
    const VaultCipher cipher;
    const auto key = cipher.newDataKey();
    const VaultEnvelope e = cipher.sealDocumentText(document(), binding, key);
    for (auto _ : state) {
        // Compare with OpenDocumentPlainParse, which decrypts and then parses separately.
        const json::Document opened = cipher.openDocument(e, key, binding);
        benchmark::DoNotOptimize(opened.root().size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

// What openDocument did before its parse wiped the parser's buffers: the reused per-thread parser.
void OpenDocumentPlainParse(benchmark::State& state)
{
    const VaultCipher cipher;
    const auto key = cipher.newDataKey();
    const VaultEnvelope e = cipher.sealDocumentText(document(), binding, key);
    json::Limits limits;
    // Uses the cipher's own payload limit, so the parse accepts the whole decrypted document.
    limits.maxBytes = VaultCipher::maxPayload;
    for (auto _ : state) {
        // plain stays alive until the end of the iteration, so the text passed to the parse
        // remains valid.
        const SecretBytes plain = cipher.open(e, key, binding, VaultPurpose::document);
        const json::Document opened = json::Document::parse(plain.text(), limits);
        benchmark::DoNotOptimize(opened.root().size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void Memcpy(benchmark::State& state)
{
    std::vector<char> out(document().size());
    for (auto _ : state) {
        std::memcpy(out.data(), document().data(), document().size());
        benchmark::DoNotOptimize(out.data());
        // ClobberMemory makes the copied bytes count as written, so the memcpy cannot be elided.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void WrapKey(benchmark::State& state)
{
    const VaultCipher cipher;
    const auto dataKey = cipher.newDataKey();
    // The recovery secret, like the data key, is made once, outside the timed loop.
    const auto secret = cipher.newRecoverySecret();
    for (auto _ : state) {
        std::string text = cipher.wrapForRecovery(dataKey, secret, binding.tenantId()).toJson();
        benchmark::DoNotOptimize(text);
    }
    // Counts 32 bytes per wrap, the size of the data key.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 32);
}

void RecoverKey(benchmark::State& state)
{
    const VaultCipher cipher;
    const auto dataKey = cipher.newDataKey();
    const auto secret = cipher.newRecoverySecret();
    // Wrapped once; each iteration then parses the text, rebuilds the envelope and recovers the
    // key.
    const std::string text = cipher.wrapForRecovery(dataKey, secret, binding.tenantId()).toJson();
    for (auto _ : state) {
        const json::Document parsed = json::Document::parse(text);
        auto key = cipher.recoverDataKey(VaultEnvelope::fromJson(parsed.root()), secret, binding.tenantId());
        benchmark::DoNotOptimize(key.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 32);
}

void RawEvpEncrypt32(benchmark::State& state)
{
    // A 32-byte input matches the data key size, so this sets the raw cipher cost beside WrapKey.
    const std::vector<std::uint8_t> key(32, 7), nonce(12, 1), in(32, 3);
    std::vector<std::uint8_t> out(32), tag(16);
    for (auto _ : state) {
        aesgcm::encrypt(key, nonce, {}, in, out.data(), tag.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 32);
}

} // namespace

// Registered in this order; the document-sized cases report milliseconds and the 32-byte cases
// microseconds.
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(RawEvpEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(SealDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(SealDocumentToJson)->Unit(benchmark::kMillisecond);
BENCHMARK(RawEvpDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentPlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentFromJson)->Unit(benchmark::kMillisecond);
BENCHMARK(RawEvpEncrypt32)->Unit(benchmark::kMicrosecond);
BENCHMARK(WrapKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecoverKey)->Unit(benchmark::kMicrosecond);

// Defines main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
