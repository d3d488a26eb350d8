#include "platform/win/DataProtection.h"

#include "WinTestSupport.h"
#include "platform/win/WinError.h"

#include <gtest/gtest.h>
#include <string>

using namespace korvila::win;
using namespace korvila::win::testing;

namespace {

// A device key record as the key store seals it: compact JSON naming the scope and the key.
const std::string record = "{\"v\":1,\"scope\":\"" + std::string(64, 'a') +
                           "\",\"key\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\"}";
const std::string entropy = "korvila-device-key-store-v1|" + std::string(64, 'a');

std::string unprotectedText(const std::vector<std::uint8_t>& blob, const std::string& withEntropy)
{
    const auto plain = unprotectForUser(blob, bytesOf(withEntropy));
    return std::string(plain.begin(), plain.end());
}

} // namespace

TEST(DataProtection, RoundTripOfEmptySmallAndLargeData)
{
    std::string large(256 * 1024, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 31);
    }
    for (const std::string& plain : {std::string(), record, large}) {
        const auto blob = protectForUser(bytesOf(plain), bytesOf(entropy));
        EXPECT_GT(blob.size(), plain.size());
        EXPECT_EQ(unprotectedText(blob, entropy), plain);
    }
}

TEST(DataProtection, ProtectedBytesDoNotShowTheRecordAndDifferEachTime)
{
    const auto first = protectForUser(bytesOf(record), bytesOf(entropy));
    const auto second = protectForUser(bytesOf(record), bytesOf(entropy));
    EXPECT_NE(first, second);
    const std::string blob(first.begin(), first.end());
    EXPECT_EQ(blob.find("\"key\""), std::string::npos);
    EXPECT_EQ(blob.find("AAECAwQF"), std::string::npos);
}

TEST(DataProtection, OtherEntropyIsRefused)
{
    const auto blob = protectForUser(bytesOf(record), bytesOf(entropy));
    for (const std::string& other : {std::string(), entropy.substr(0, entropy.size() - 1), entropy + "b",
                                     std::string("korvila-device-key-store-v1|") + std::string(64, 'b')}) {
        EXPECT_THROW(unprotectedText(blob, other), WinError) << "entropy of size " << other.size();
    }
    try {
        unprotectedText(blob, "wrong");
        ADD_FAILURE() << "wrong entropy accepted";
    } catch (const WinError& e) {
        EXPECT_STREQ(e.step(), "unprotect");
    }
}

TEST(DataProtection, TruncatedOrEmptyBytesAreRefused)
{
    const auto blob = protectForUser(bytesOf(record), bytesOf(entropy));
    for (const std::size_t keep :
         {std::size_t(0), std::size_t(1), std::size_t(20), blob.size() / 2, blob.size() - 1}) {
        const std::vector<std::uint8_t> cut(blob.begin(), blob.begin() + keep);
        EXPECT_THROW(unprotectedText(cut, entropy), WinError) << "kept " << keep << " bytes";
    }
}

// Every single flipped bit of a protected record. Windows authenticates the whole blob and
// refuses each one; this test asserts that only where it runs on Windows. Wine refuses flips in
// the encrypted part and its authentication code but accepts some in the blob's header, where
// it returns the very same record. What the application relies on holds on both: damaged bytes
// never come back as a different record. A record that does come back is still checked by the
// key store itself (it must name this store's scope and carry a 32-byte key).
TEST(DataProtection, DamagedBytesNeverYieldADifferentRecord)
{
    const auto blob = protectForUser(bytesOf(record), bytesOf(entropy));
    const bool windowsRefusesAll = !underWine();
    int accepted = 0;
    for (std::size_t i = 0; i < blob.size(); ++i) {
        auto damaged = blob;
        damaged[i] ^= 0x01;
        try {
            const std::string text = unprotectedText(damaged, entropy);
            ++accepted;
            EXPECT_EQ(text, record) << "byte " << i << " changed the record";
            EXPECT_FALSE(windowsRefusesAll) << "Windows accepted damaged byte " << i;
        } catch (const WinError&) {
            // Refused: what the application expects of damaged bytes.
        }
    }
    EXPECT_LT(accepted, int(blob.size())) << "no damaged byte was refused at all";
    // The encrypted record and its authentication code sit at the end of the blob: a flip in its
    // last 32 bytes is refused by Wine as well.
    for (std::size_t i = blob.size() - 32; i < blob.size(); ++i) {
        auto damaged = blob;
        damaged[i] ^= 0x80;
        EXPECT_THROW(unprotectedText(damaged, entropy), WinError) << "byte " << i;
    }
}
