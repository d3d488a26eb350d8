// A busy base's year in the compressed envelope: five deliveries a week with a quota of 150
// (about 39,000 units), every order picked up, one in five with a deposited empty, the stock
// journal open. Prints the document and sealed sizes (counters) and the seal and open times.
//
//   BM_SealBusyYear/<level>   document text -> envelope JSON text, at zstd level 1, 3, 6, 9
//   BM_OpenBusyYear/0         envelope JSON text -> parsed envelope -> opened, inflated document
//   BM_OpenBusyYear/1         the same, then the ledger read from the document
//   BM_CompressOnly/<level>   the zstd step alone
//   BM_OpenStep/<doc>/<step>  opening taken apart, on the busy year (doc 0) and on a 15,000-unit
//                             ledger of about 10 MB (doc 1): step 0 the whole open from the
//                             envelope's JSON text to the parsed document, 1 the envelope's JSON
//                             parse with its base64url decoding, 2 the decryption alone, 3 the
//                             decompression alone, 4 the document's JSON parse alone. The framing
//                             (step 1) should not dominate: step 0 stays within 3x of 2 + 3 + 4.
#include "domain/LedgerCodec.h"
#include "domain/testing/LedgerGenerator.h"
#include "vault/DocumentCompression.h"
#include "vault/VaultCipher.h"

#include "json/Json.h"
#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace korvila;

const VaultBinding binding("0f8fad5b-d9cb-469f-a165-70867728950e", "business-ledger", 7, 1);

struct Year
{
    LedgerPtr ledger;
    std::string text;
};

Year yearOf(const testing::GeneratorParams& params)
{
    Year out{testing::generateLedger(params), {}};
    out.text = LedgerCodec::toDocument(*out.ledger);
    return out;
}

// The session benchmark's ledger: 15,000 units with many moves and a stock journal.
const Year& fifteenThousand()
{
    static const Year y = yearOf(testing::fifteenThousandUnits);
    return y;
}

const Year& busyYear()
{
    static const Year y = yearOf({.seed = 2026,
                                  .customers = 600,
                                  .schedules = 260,
                                  .units = 39'000,
                                  .journal = 47'000,
                                  .movedFraction = 0.0,
                                  .pickedUpFraction = 1.0,
                                  .depositedFraction = 0.2,
                                  .cancelledFraction = 0.0});
    return y;
}

const SecretBytes& key()
{
    static const SecretBytes k = VaultCipher().newDataKey();
    return k;
}

void describe(benchmark::State& state, std::size_t sealedBytes)
{
    state.counters["doc_bytes"] = static_cast<double>(busyYear().text.size());
    state.counters["units"] = static_cast<double>(busyYear().ledger->units().size());
    state.counters["sealed_bytes"] = static_cast<double>(sealedBytes);
}

void BM_CompressOnly(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        const SecretBytes frame =
            documentCompression::compress(busyYear().text, static_cast<int>(state.range(0)));
        size = frame.size();
    }
    describe(state, size);
}

void BM_SealBusyYear(benchmark::State& state)
{
    const VaultCipher cipher;
    std::size_t size = 0;
    for (auto _ : state) {
        const SecretBytes frame =
            documentCompression::compress(busyYear().text, static_cast<int>(state.range(0)));
        const std::string text =
            cipher.seal(frame.bytes(), key(), binding, VaultPurpose::document, EnvelopeVersion::compressed)
                .toJson();
        size = text.size();
    }
    describe(state, size);
}

std::string sealedYear()
{
    return VaultCipher()
        .sealDocumentText(busyYear().text, binding, key(), EnvelopeVersion::compressed)
        .toJson();
}

// Argument 1 also reads the ledger from the opened document.
void BM_OpenBusyYear(benchmark::State& state)
{
    const VaultCipher cipher;
    const std::string envelope = sealedYear();
    const bool decode = state.range(0) != 0;
    for (auto _ : state) {
        const json::Document parsed = json::Document::parse(envelope);
        const json::Document opened =
            cipher.openDocument(VaultEnvelope::fromJson(parsed.root()), key(), binding);
        if (decode) {
            LedgerPtr ledger = LedgerCodec::fromDocument(opened.root());
            benchmark::DoNotOptimize(ledger);
        }
        benchmark::DoNotOptimize(opened.root().size());
    }
    describe(state, envelope.size());
}

void BM_OpenStep(benchmark::State& state)
{
    const Year& year = state.range(0) == 0 ? busyYear() : fifteenThousand();
    const VaultCipher cipher;
    const std::string text =
        cipher.sealDocumentText(year.text, binding, key(), EnvelopeVersion::compressed).toJson();
    const VaultEnvelope envelope = VaultEnvelope::fromJson(json::Document::parse(text).root());
    const SecretBytes frame = cipher.open(envelope, key(), binding, VaultPurpose::document);
    const documentCompression::Inflated inflated = documentCompression::decompress(frame.bytes());
    for (auto _ : state) {
        switch (state.range(1)) {
        case 0: {
            const json::Document parsed = json::Document::parse(text);
            const json::Document opened =
                cipher.openDocument(VaultEnvelope::fromJson(parsed.root()), key(), binding);
            benchmark::DoNotOptimize(opened.root().size());
            break;
        }
        case 1: {
            const json::Document parsed = json::Document::parse(text);
            benchmark::DoNotOptimize(VaultEnvelope::fromJson(parsed.root()).ciphertext().size());
            break;
        }
        case 2:
            benchmark::DoNotOptimize(cipher.open(envelope, key(), binding, VaultPurpose::document).size());
            break;
        case 3:
            benchmark::DoNotOptimize(documentCompression::decompress(frame.bytes()).size);
            break;
        default:
            benchmark::DoNotOptimize(json::Document::parse(inflated.text()).root().size());
            break;
        }
    }
    state.counters["doc_bytes"] = static_cast<double>(year.text.size());
    state.counters["sealed_bytes"] = static_cast<double>(text.size());
}

} // namespace

// Medians of five runs, in milliseconds.
void timed(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_CompressOnly)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Apply(timed);
BENCHMARK(BM_SealBusyYear)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Apply(timed);
BENCHMARK(BM_OpenBusyYear)->Arg(0)->Arg(1)->Apply(timed);
BENCHMARK(BM_OpenStep)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})->Apply(timed);

BENCHMARK_MAIN();
