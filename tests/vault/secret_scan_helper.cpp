// A separate process that handles secrets the way the program does, lets go of them, and then
// scans its own writable memory (every "rw" mapping of /proc/self/maps, read through
// /proc/self/mem) for copies left behind.
//   secret_scan_helper keyrecord   builds and parses a device key record of a marker key
//   secret_scan_helper keystore    installs and reads that key through the device key store and
//                                  the secure-store data protector (kept alive, as the program does)
//   secret_scan_helper document    seals and opens a document that holds a marker text
// Prints "control <n>" (copies of the raw key found while it is still held: proves the scan sees
// memory) and then one line "<form> <copies>" per searched form, after everything was dropped.
//
// The search patterns are kept XOR-masked and compared masked, so the scan never finds its own
// patterns; the scan buffer is left out of the scan. SCAN_VERBOSE=1 prints where each copy lies.
#include "platform/DataProtector.h"
#include "support/RunTask.h"
#include "testing/MemorySecureStore.h"
#include "vault/Base64Url.h"
#include "vault/DeviceKeyStore.h"
#include "vault/KeyRecord.h"
#include "vault/VaultCipher.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace korvila;

namespace {

constexpr std::uint8_t mask = 0x5c;

struct Pattern
{
    std::string name;
    std::vector<std::uint8_t> masked;
};

// The marker key: its bytes exist in plain form only inside SecretBytes.
SecretBytes markerKey()
{
    SecretBytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key.data()[i] = std::uint8_t((0xa7 + 29 * i) ^ mask ^ mask);
    }
    return key;
}

std::vector<std::uint8_t> masked(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out(data, data + size);
    for (auto& b : out) {
        b ^= mask;
    }
    return out;
}

// The raw key and its unpadded base64url text (which the padded record text contains), plus the
// first 16 characters alone, so a fragment of the text is found too.
std::vector<Pattern> keyPatterns(const std::string& prefix, const SecretBytes& key)
{
    std::vector<Pattern> patterns;
    patterns.push_back({prefix + "-raw", masked(key.data(), key.size())});
    char text[64];
    base64url::encodeInto(key.bytes(), text);
    const std::size_t n = base64url::encodedLength(key.size());
    for (std::size_t i = 0; i < n; ++i) {
        text[i] = char(text[i] ^ mask); // masked at once: no plain text stays behind
    }
    Pattern full{prefix + "-base64url", std::vector<std::uint8_t>(text, text + n)};
    Pattern head{prefix + "-base64url-head", std::vector<std::uint8_t>(text, text + 16)};
    patterns.push_back(std::move(full));
    patterns.push_back(std::move(head));
    std::memset(text, 0, sizeof text);
    return patterns;
}

struct Range
{
    std::uintptr_t begin = 0, end = 0;
};

std::vector<Range> writableMappings()
{
    std::vector<Range> ranges;
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) {
        return ranges;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long begin = 0, end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &begin, &end, perms) == 3 && perms[0] == 'r' &&
            perms[1] == 'w') {
            ranges.push_back({begin, end});
        }
    }
    std::fclose(maps);
    return ranges;
}

// Copies of each pattern in the process's writable memory.
std::vector<std::size_t> scan(const std::vector<Pattern>& patterns, std::size_t& scannedBytes)
{
    std::vector<std::size_t> counts(patterns.size(), 0);
    constexpr std::size_t chunk = 1 << 20;
    static std::vector<std::uint8_t> buffer(chunk + 256);
    const auto own = reinterpret_cast<std::uintptr_t>(buffer.data());
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    if (mem < 0) {
        return counts;
    }
    scannedBytes = 0;
    for (const Range& r : writableMappings()) {
        // Read in chunks that overlap by the longest pattern, so no copy is split unseen.
        for (std::uintptr_t at = r.begin; at < r.end; at += chunk) {
            const std::size_t want = std::min<std::uintptr_t>(chunk + 128, r.end - at);
            if (at + want > own && at < own + buffer.size()) {
                continue; // the scan buffer itself
            }
            const ssize_t got = ::pread(mem, buffer.data(), want, off_t(at));
            if (got <= 0) {
                continue;
            }
            scannedBytes += std::size_t(got);
            for (std::size_t p = 0; p < patterns.size(); ++p) {
                const auto& m = patterns[p].masked;
                const std::size_t limit = std::min<std::size_t>(std::size_t(got), chunk + m.size() - 1);
                for (std::size_t i = 0; i + m.size() <= limit; ++i) {
                    if ((buffer[i] ^ mask) != m[0]) {
                        continue;
                    }
                    std::size_t k = 1;
                    while (k < m.size() && (buffer[i + k] ^ mask) == m[k]) {
                        ++k;
                    }
                    counts[p] += k == m.size();
                    if (k == m.size() && std::getenv("SCAN_VERBOSE")) {
                        std::cerr << patterns[p].name << " at 0x" << std::hex << (at + i) << " in 0x"
                                  << r.begin << "-0x" << r.end << std::dec << "\n";
                    }
                }
            }
        }
    }
    ::close(mem);
    std::memset(buffer.data(), 0, buffer.size());
    return counts;
}

void report(const std::vector<Pattern>& patterns)
{
    std::size_t scanned = 0;
    const auto counts = scan(patterns, scanned);
    std::cout << "scanned " << scanned << "\n";
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        std::cout << patterns[i].name << " " << counts[i] << "\n";
    }
}

std::size_t control(const std::vector<Pattern>& patterns)
{
    std::size_t scanned = 0;
    return scan({patterns.front()}, scanned).front();
}

const std::string scope(64, 'a');

// The standard base64 text of the protection key, as the secure store holds it, decoded
// character by character straight into masked bytes.
std::vector<std::uint8_t> maskedProtectionKey(const QString& stored)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const QChar c : stored) {
        const char* at = std::strchr(alphabet, char(c.unicode()));
        if (c == '=' || !at || !*at) {
            break;
        }
        bits = (bits << 6) | std::uint32_t(at - alphabet);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(std::uint8_t(((bits >> count) & 0xff) ^ mask));
        }
    }
    bits = 0;
    return out;
}

int keyRecord()
{
    std::vector<Pattern> patterns;
    {
        SecretBytes key = markerKey();
        patterns = keyPatterns("key", key);
        std::cout << "control " << control(patterns) << "\n";
        SecretBytes record = keyrecord::snapshot(key, scope);
        SecretBytes parsed = keyrecord::parse(record.text(), scope);
        if (!parsed.sameAs(key)) {
            return 1;
        }
    }
    report(patterns);
    return 0;
}

int keyStore()
{
    QTemporaryDir tmp;
    auto secureStore = std::make_shared<MemorySecureStore>();
    auto protector = std::make_shared<SecureStoreDataProtector>(secureStore);
    std::vector<Pattern> patterns;
    {
        auto store =
            openDeviceKeyStore("https://akun.korvila.example", "0f8fad5b-d9cb-469f-a165-70867728950e",
                               protector, tmp.path() + "/Velkarion LPG/Korvila");
        SecretBytes key = markerKey();
        patterns = keyPatterns("key", key);
        std::cout << "control " << control(patterns) << "\n";
        test::runTask(store->install(SecretBytes(key), false));
        const std::optional<SecretBytes> read = test::runTask(store->read());
        if (!read || !read->sameAs(key)) {
            return 1;
        }
    }
    const auto stored = secureStore->peek(SecureStoreDataProtector::storeKey);
    if (!stored) {
        return 1;
    }
    patterns.push_back({"protection-key-raw", maskedProtectionKey(*stored)});
    report(patterns);
    return 0;
}

int document(EnvelopeVersion version)
{
    // A customer's NIK-like marker inside the document; it exists in plain form only while the
    // document text is being built, sealed and opened.
    std::vector<Pattern> patterns;
    {
        SecretBytes key = markerKey();
        patterns = keyPatterns("key", key);
        SecretBytes marker(24);
        for (std::size_t i = 0; i < marker.size(); ++i) {
            marker.data()[i] = std::uint8_t('A' + (i * 7) % 26);
        }
        patterns.push_back({"marker", masked(marker.data(), marker.size())});
        std::cout << "control " << control(patterns) << "\n";
        SecretBytes text(std::size_t(40) + marker.size());
        std::string_view head = "{\"type\":\"catatan\",\"note\":\"";
        std::memcpy(text.data(), head.data(), head.size());
        std::memcpy(text.data() + head.size(), marker.data(), marker.size());
        std::memcpy(text.data() + head.size() + marker.size(), "\"}", 2);
        const std::string_view json(text.text().data(), head.size() + marker.size() + 2);
        const VaultBinding binding("tenant", "business-ledger", 3, 1);
        const VaultEnvelope sealed = VaultCipher().sealDocumentText(json, binding, key, version);
        const json::Document opened = VaultCipher().openDocument(sealed, key, binding);
        if (opened.root().get("note").asString().size() != marker.size()) {
            return 1;
        }
    }
    report(patterns);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "keyrecord") {
        return keyRecord();
    }
    if (mode == "keystore") {
        return keyStore();
    }
    if (mode == "document") {
        return document(EnvelopeVersion::plain);
    }
    // The compressed envelope: the frame and zstd's own buffers hold the content too.
    if (mode == "compressedDocument") {
        return document(EnvelopeVersion::compressed);
    }
    std::cerr << "usage: secret_scan_helper keyrecord|keystore|document|compressedDocument\n";
    return 2;
}
