/*
 * Tests the per-device data key store, which keeps one protected key file per server-and-business
 * scope in a subdirectory of the application support directory. The fixture builds each store over
 * an in-memory secure store wrapped by a data protector, so protection can be made to fail on
 * demand. Small helpers turn asynchronous reads and installs into values or error codes. The cases
 * cover how the scope is derived and validated, which support directories are accepted, the
 * install-then-read cycle with its conflict and repair rules, the refusal of malformed key files,
 * and failures of protection or of the file system.
 */
#include "vault/DeviceKeyStore.h"

#include "VaultTestSupport.h"
#include "platform/ApplicationDirectory.h"
#include "support/RunTask.h"
#include "testing/MemorySecureStore.h"
#include "vault/Base64Url.h"
#include "vault/KeyRecord.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvila;
using korvila::test::filledKey;
using korvila::test::runTask;
using korvila::test::vaultCode;

namespace {

// Lowercase and hyphenated, the only business id form the scope test below accepts.
const QString business = "0f8fad5b-d9cb-469f-a165-70867728950e";
const QString server = "https://akun.korvila.example";

// A file that cannot be opened yields a marker text instead of empty bytes, so a missing file
// never compares equal to an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Truncates, so a hand-made key file fully replaces what was there; a failed open ends only this
// helper, not the test.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Sorted by name, so two listings of the same directory compare equal whatever order the file
// system lists them in.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

class DeviceKeyStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    // Shared with the protector, so a test can later switch the same secure store to failing and
    // back.
    std::shared_ptr<MemorySecureStore> secureStore = std::make_shared<MemorySecureStore>();
    std::shared_ptr<DataProtector> protector = std::make_shared<SecureStoreDataProtector>(secureStore);
    // Ends in the two directory names that the directory rule accepts; any other ending makes
    // opening fail.
    QString support = tmp.path() + "/Velkarion LPG/Korvila";

    std::shared_ptr<ProtectedFileDeviceKeyStore> open(const QString& srv = server)
    {
        // The downcast gives tests the file paths and the scope; it yields null if the factory
        // returns another store type.
        return std::dynamic_pointer_cast<ProtectedFileDeviceKeyStore>(
            openDeviceKeyStore(srv, business, protector, support));
    }
    // Before any install this is an empty optional, not an error.
    std::optional<SecretBytes> read(DeviceDataKeyStore& s) { return runTask(s.read()); }
    std::string readCode(DeviceDataKeyStore& s)
    {
        // vaultCode gives the code of the thrown failure, so each expectation names the exact
        // refusal.
        return vaultCode([&] { (void)read(s); });
    }
    std::string installCode(DeviceDataKeyStore& s, const SecretBytes& key, bool repair)
    {
        return vaultCode([&] { runTask(s.install(key, repair)); });
    }
    // Protects `record` exactly as the store would, for hand-made key files.
    QByteArray protectedRecord(const std::string& record, const std::string& scope)
    {
        // The entropy is the label bytes followed by the scope; it must match the store's own, or
        // the well-formed record written later would not read and the corrupt cases would fail for
        // a different reason.
        ByteBuffer entropy(deviceKeyLabel.begin(), deviceKeyLabel.end());
        entropy.insert(entropy.end(), scope.begin(), scope.end());
        const ByteBuffer sealed =
            runTask(protector->protect(ByteBuffer(record.begin(), record.end()), entropy));
        return QByteArray(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size()));
    }
};

} // namespace

TEST(DeviceKeyScope, IdentifiesServerAndBusiness)
{
    // The scope is 64 lowercase hex characters, whatever the server and business.
    const std::string scope = deviceKeyScope(server, business);
    EXPECT_EQ(scope.size(), 64u);
    EXPECT_EQ(scope.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Only scheme, host and port count; the default port is the same server.
    EXPECT_EQ(deviceKeyScope(server + "/api/v1?x=1#f", business), scope);
    EXPECT_EQ(deviceKeyScope("https://akun.korvila.example:443", business), scope);
    EXPECT_NE(deviceKeyScope("https://akun.korvila.example:8443", business), scope);
    EXPECT_NE(deviceKeyScope("http://akun.korvila.example", business), scope);
    EXPECT_NE(deviceKeyScope(server, "1f8fad5b-d9cb-469f-a165-70867728950e"), scope);
    // Uppercase, one character short, empty, without hyphens and with a trailing newline: each
    // business id is refused rather than normalised.
    for (const char* id : {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5b-d9cb-469f-a165-70867728950", "",
                           "0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e\n"}) {
        EXPECT_EQ(vaultCode([&] { deviceKeyScope(server, QString::fromUtf8(id)); }), "INVALID_BINDING") << id;
    }
    // Pinned at 28 bytes because the label is part of the protection entropy (see
    // protectedRecord).
    EXPECT_EQ(deviceKeyLabel.size(), 28u);
    // The constructor checks the scope's form on its own: 64 uppercase characters and 63 lowercase
    // ones are both refused, even with a null protector.
    EXPECT_EQ(vaultCode([] { ProtectedFileDeviceKeyStore("/tmp", std::string(64, 'A'), nullptr); }),
              "INVALID_BINDING");
    EXPECT_EQ(vaultCode([] { ProtectedFileDeviceKeyStore("/tmp", std::string(63, 'a'), nullptr); }),
              "INVALID_BINDING");
}

TEST_F(DeviceKeyStoreTest, DirectoryRule)
{
    // Backslashes count as separators for the check; the directory is used as the platform gave it.
    const QString windowsStyle = tmp.path() + "\\Velkarion LPG\\Korvila";
    auto s = std::dynamic_pointer_cast<ProtectedFileDeviceKeyStore>(
        openDeviceKeyStore(server, business, protector, windowsStyle));
    ASSERT_TRUE(s);
    // Only the subdirectory is appended with a forward slash; the backslashes of the given path
    // stay as they were.
    EXPECT_EQ(s->directory(), windowsStyle + "/device-keys-v1");
    EXPECT_FALSE(QDir(windowsStyle).exists()); // not created when opening
    // A longer last name, a different last name, a missing parent name and a trailing slash are
    // all refused as unavailable.
    for (const QString& dir : {tmp.path() + "/Velkarion LPG/Korvila2", tmp.path() + "/Velkarion LPG/Other",
                               tmp.path() + "/Korvila", tmp.path() + "/Velkarion LPG/Korvila/"}) {
        EXPECT_EQ(vaultCode([&] { openDeviceKeyStore(server, business, protector, dir); }),
                  "DEVICE_KEY_UNAVAILABLE")
            << dir.toStdString();
    }
    // The scope is checked first.
    EXPECT_EQ(vaultCode([&] { openDeviceKeyStore(server, "BAD", protector, tmp.path() + "/x"); }),
              "INVALID_BINDING");
    // The platform's own directory passes once the application identity is set.
    korvila::test::ensureCoreApplication();
    // Test mode makes the standard paths resolve to test locations, not the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
    setApplicationIdentity();
    EXPECT_NO_THROW(openDeviceKeyStore(server, business, protector));
}

TEST_F(DeviceKeyStoreTest, ReadsNothingThenInstallsReadsAndSkipsTheSameKey)
{
    auto s = open();
    EXPECT_FALSE(read(*s).has_value());
    EXPECT_TRUE(QFile::exists(s->lockFilePath())); // directory and lock file now exist
    const auto key = filledKey(1);
    runTask(s->install(key));
    const auto back = read(*s);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->sameAs(key));
    const QStringList before = filesIn(s->directory());
    const QByteArray bytes = fileBytes(s->keyFilePath());
    EXPECT_GT(bytes.size(), 0);
    // The test checks only that the key's padded base64url form is absent from the file.
    EXPECT_EQ(bytes.indexOf(QByteArray::fromStdString(base64url::encodePadded(key.bytes()))),
              -1); // not in the clear
    // Reinstalling the same key, plainly or as a repair, rewrites nothing: the file list and the
    // key file bytes stay identical.
    runTask(s->install(key));
    runTask(s->install(key, true));
    EXPECT_EQ(filesIn(s->directory()), before);
    EXPECT_EQ(fileBytes(s->keyFilePath()), bytes);
    // A 31-byte key is refused as an invalid data key before any file is touched.
    EXPECT_EQ(installCode(*s, SecretBytes(31), false), "INVALID_DATA_KEY");
}

TEST_F(DeviceKeyStoreTest, DifferentKeyConflictsWithoutRepairAndIsKeptAsReplacedWithRepair)
{
    auto s = open();
    runTask(s->install(filledKey(1)));
    const QByteArray old = fileBytes(s->keyFilePath());
    // A different key without repair is refused, and the old file stays byte for byte.
    EXPECT_EQ(installCode(*s, filledKey(2), false), "DEVICE_KEY_CONFLICT");
    EXPECT_EQ(fileBytes(s->keyFilePath()), old);
    runTask(s->install(filledKey(2), true));
    EXPECT_TRUE(read(*s)->sameAs(filledKey(2)));
    // The repair keeps exactly one copy of the old file under a .replaced name, holding the old
    // bytes unchanged.
    const QStringList replaced = QDir(s->directory()).entryList({"*.replaced"}, QDir::Files);
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(fileBytes(s->directory() + "/" + replaced[0]), old);
    // No .new file remains after a completed repair.
    EXPECT_TRUE(QDir(s->directory()).entryList({"*.new"}, QDir::Files).isEmpty());
    EXPECT_TRUE(replaced[0].startsWith(QString::fromStdString(s->scope()) + ".dpapi."));
}

TEST_F(DeviceKeyStoreTest, CorruptKeyFilesReadAsCorruptAndOnlyRepairReplacesThem)
{
    auto s = open();
    // A second server gives a second scope and key file; its file is later used as a validly
    // protected file of the wrong scope.
    auto other = open("https://cadangan.korvila.example");
    ASSERT_NE(other->scope(), s->scope());
    runTask(other->install(filledKey(7)));
    ASSERT_NE(other->keyFilePath(), s->keyFilePath()); // two servers, two files
    EXPECT_TRUE(read(*other)->sameAs(filledKey(7)));
    const std::string scope = s->scope();
    const std::string padded = base64url::encodePadded(filledKey(1).bytes());
    const std::string unpadded = base64url::encode(filledKey(1).bytes());
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // Each case differs from the well-formed record written after the loop by one fault, so each
    // refusal is tied to that fault.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"16,385 bytes", QByteArray(16385, 'x')},
        {"garbage", QByteArray("not protected at all")},
        {"another scope's file", fileBytes(other->keyFilePath())},
        {"unpadded key",
         protectedRecord(R"({"v":1,"scope":")" + scope + R"(","key":")" + unpadded + "\"}", scope)},
        {"v 2", protectedRecord(R"({"v":2,"scope":")" + scope + R"(","key":")" + padded + "\"}", scope)},
        {"record of another scope",
         protectedRecord(R"({"v":1,"scope":")" + other->scope() + R"(","key":")" + padded + "\"}", scope)},
        {"extra member",
         protectedRecord(R"({"v":1,"scope":")" + scope + R"(","key":")" + padded + R"(","x":1})", scope)},
        {"16-byte key",
         protectedRecord(R"({"v":1,"scope":")" + scope + R"(","key":"AAAAAAAAAAAAAAAAAAAAAA=="})", scope)},
        {"not UTF-8", protectedRecord("{\"v\":1,\"scope\":\"\xff\"}", scope)},
    };
    // Created by hand because no read has run yet, and a read is what otherwise creates the
    // directory.
    QDir().mkpath(s->directory());
    for (const auto& c : cases) {
        writeBytes(s->keyFilePath(), c.bytes);
        EXPECT_EQ(readCode(*s), "DEVICE_KEY_CORRUPT") << c.name;
        // A plain install over a corrupt file is refused too, and the next line shows it leaves
        // the file untouched.
        EXPECT_EQ(installCode(*s, filledKey(1), false), "DEVICE_KEY_CORRUPT") << c.name;
        EXPECT_EQ(fileBytes(s->keyFilePath()), c.bytes) << c.name;
    }
    // A well-formed hand-made record reads, which shows the cases above fail for their one fault.
    writeBytes(s->keyFilePath(),
               protectedRecord(R"({"v":1,"scope":")" + scope + R"(","key":")" + padded + "\"}", scope));
    EXPECT_TRUE(read(*s)->sameAs(filledKey(1)));

    writeBytes(s->keyFilePath(), "garbage");
    // Only a repair install replaces a corrupt file, after which the new key reads back.
    runTask(s->install(filledKey(3), true));
    EXPECT_TRUE(read(*s)->sameAs(filledKey(3)));
}

TEST_F(DeviceKeyStoreTest, UnreachableProtectionOrFileSystemIsUnavailable)
{
    auto s = open();
    runTask(s->install(filledKey(1)));
    // A fresh protector that cannot reach the secure store.
    secureStore->setFailing(true);
    // open() uses this member, so the store opened next is bound to the protector that can no
    // longer reach the secure store.
    protector = std::make_shared<SecureStoreDataProtector>(secureStore);
    auto blind = open();
    // Unreachable protection reports unavailable, not corrupt, for reads and even for repair
    // installs, so a working key file is neither called damaged nor replaced.
    EXPECT_EQ(readCode(*blind), "DEVICE_KEY_UNAVAILABLE");
    EXPECT_EQ(installCode(*blind, filledKey(2), true), "DEVICE_KEY_UNAVAILABLE");
    secureStore->setFailing(false);
    // The same store reads the earlier key once protection works again, so the failures left the
    // file intact.
    EXPECT_TRUE(read(*blind)->sameAs(filledKey(1)));

    // The store directory cannot be created: a file stands where the support directory should be.
    QDir().mkpath(tmp.path() + "/f/Velkarion LPG");
    writeBytes(tmp.path() + "/f/Velkarion LPG/Korvila", "file");
    // Opening succeeds because it creates nothing; the failure to create the store directory
    // surfaces on the first read.
    auto broken = openDeviceKeyStore(server, business, protector, tmp.path() + "/f/Velkarion LPG/Korvila");
    EXPECT_EQ(vaultCode([&] { (void)runTask(broken->read()); }), "DEVICE_KEY_UNAVAILABLE");
}

TEST(DeviceKeyStoreSame, ComparesLengthAndEveryByte)
{
    EXPECT_TRUE(ProtectedFileDeviceKeyStore::same(filledKey(1), filledKey(1)));
    EXPECT_FALSE(ProtectedFileDeviceKeyStore::same(filledKey(1), filledKey(2)));
    EXPECT_FALSE(ProtectedFileDeviceKeyStore::same(filledKey(1), SecretBytes(31)));
    SecretBytes last = filledKey(1);
    // Flipping only the final byte shows the comparison reaches the last of the 32 bytes.
    last.data()[31] ^= 0x80;
    EXPECT_FALSE(ProtectedFileDeviceKeyStore::same(filledKey(1), last));
}
