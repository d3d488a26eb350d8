/*
 * Keeps a business's data key in one protected file per scope. deviceKeyScope hashes the label,
 * the server root and the business id into a 64-hex scope that names the files. read and install
 * take the cross-process file lock, run readUnlocked or installUnlocked, and turn every exception
 * into a VaultFailure through mapped. installUnlocked seals a new record, writes it to a stamped
 * ".new" file, reads it back and opens it, and only then moves it into place. Blocking file work
 * runs on the blocking pool, and the protector always gets the label and scope as entropy.
 */
#include "vault/DeviceKeyStore.h"

#include "platform/ApplicationDirectory.h"
#include "platform/Blocking.h"
#include "platform/DurableFile.h"
#include "platform/FileLock.h"
#include "platform/Logging.h"
#include "vault/AesGcm.h"
#include "vault/KeyRecord.h"
#include "vault/VaultFailure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <chrono>
#include <cstring>

namespace korvila {
namespace {

// Exactly 64 characters from 0-9 and a-f, which is the form toHex gives for SHA-256. Upper-case
// digits are refused.
bool isScope(std::string_view s)
{
    if (s.size() != 64) {
        return false;
    }
    for (const char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The address with only scheme, authority and the path "/"; the scheme's default port is
// dropped, so "https://h:443/x" and "https://h" name the same server.
QString serverRoot(const QString& address)
{
    QUrl url(address);
    url = url.resolved(QUrl(QStringLiteral("/")));
    const QString scheme = url.scheme();
    if ((scheme == "http" && url.port() == 80) || (scheme == "https" && url.port() == 443)) {
        url.setPort(-1);
    }
    return url.toString(QUrl::FullyEncoded);
}

QString stamp()
{
    std::uint32_t random = 0;
    aesgcm::randomBytes(reinterpret_cast<std::uint8_t*>(&random), sizeof random);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The mask keeps 30 random bits, e.g. 0xffffffff becomes 1073741823. Together with the
    // microsecond clock this makes two installs unlikely to pick the same file names.
    return QString::number(qint64(micros)) + "-" + QString::number(random & 0x3fffffffu);
}

// Runs a store step and maps what is not already a vault failure.
VaultFailure mapped(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VaultFailure& f) {
        // A DataProtectionFailure carries its own vault code. Its distinction between refused and
        // unreachable survives the mapping.
        return f;
    } catch (const DataProtectionFailure& e) {
        return VaultFailure(e.code());
    } catch (...) {
        // The file system, the lock or the store failed: the key cannot be reached right now.
        qCWarning(logVault) << "device key store step failed:" << loggedCode().c_str();
        return VaultFailure(vaultCodes::DEVICE_KEY_UNAVAILABLE);
    }
}

struct WipeOnExit
{
    // The reference buffer is wiped when the scope ends, whether by return or by exception.
    ByteBuffer& bytes;
    ~WipeOnExit() { wipeBuffer(bytes); }
};

} // namespace

std::string deviceKeyScope(const QString& serverAddress, const QString& businessId)
{
    // Anchored at both ends: a plain "$" would also accept a trailing line break.
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}")));
    // The anchored pattern must match the whole id. An upper-case UUID is INVALID_BINDING.
    if (!uuid.match(businessId).hasMatch()) {
        throw VaultFailure(vaultCodes::INVALID_BINDING);
    }
    const QString text = QString::fromLatin1(deviceKeyLabel.data(), qsizetype(deviceKeyLabel.size())) +
                         serverRoot(serverAddress) + "|" + businessId;
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString();
}

ProtectedFileDeviceKeyStore::ProtectedFileDeviceKeyStore(QString directory, std::string scope,
                                                         std::shared_ptr<DataProtector> protector)
    : directory_(std::move(directory)), scope_(std::move(scope)), protector_(std::move(protector))
{
    if (!isScope(scope_)) {
        throw VaultFailure(vaultCodes::INVALID_BINDING);
    }
}

QString ProtectedFileDeviceKeyStore::keyFilePath() const
{
    return directory_ + "/" + QString::fromStdString(scope_) + ".dpapi";
}

QString ProtectedFileDeviceKeyStore::lockFilePath() const
{
    return directory_ + "/" + QString::fromStdString(scope_) + ".lock";
}

bool ProtectedFileDeviceKeyStore::same(const SecretBytes& a, const SecretBytes& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // XOR differences are OR-ed over every byte, so the loop runs the full length wherever the
    // first difference lies. Only the lengths are compared early.
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= a.data()[i] ^ b.data()[i];
    }
    return diff == 0;
}

ByteBuffer ProtectedFileDeviceKeyStore::entropy() const
{
    // The label's 28 bytes are followed by the 64 scope characters, 92 bytes in all.
    ByteBuffer e(deviceKeyLabel.size() + scope_.size());
    std::memcpy(e.data(), deviceKeyLabel.data(), deviceKeyLabel.size());
    std::memcpy(e.data() + deviceKeyLabel.size(), scope_.data(), scope_.size());
    return e;
}

QCoro::Task<SecretBytes> ProtectedFileDeviceKeyStore::unprotectRecord(ByteBuffer protectedBytes)
{
    auto unprotecting = protector_->unprotect(std::move(protectedBytes), entropy());
    ByteBuffer plain = co_await std::move(unprotecting);
    // The decrypted record text is wiped when parse returns or throws.
    WipeOnExit wipe{plain};
    co_return keyrecord::parse(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()),
                               scope_);
}

QCoro::Task<std::optional<SecretBytes>> ProtectedFileDeviceKeyStore::readUnlocked()
{
    const QString path = keyFilePath();
    // One byte more than the limit is read, so an oversized file shows up as 16385 bytes without
    // reading the rest. A none result is taken to mean there is no key.
    auto work = [path] { return readFileHead(path, maxKeyFileSize + 1); };
    auto reading = runOn(blockingPool(), std::move(work));
    std::optional<ByteBuffer> content = co_await std::move(reading);
    if (!content) {
        co_return std::nullopt;
    }
    // An empty file is as corrupt as an oversized one.
    if (content->empty() || content->size() > maxKeyFileSize) {
        throw VaultFailure(vaultCodes::DEVICE_KEY_CORRUPT);
    }
    std::optional<SecretBytes> key;
    try {
        auto opening = unprotectRecord(std::move(*content));
        key = co_await std::move(opening);
    } catch (const DataProtectionFailure& e) {
        // The protection refusing the bytes means this file is not readable by this user here;
        // a protection key that cannot be reached right now stays "unavailable".
        throw VaultFailure(e.code());
    }
    co_return key;
}

QCoro::Task<std::optional<SecretBytes>> ProtectedFileDeviceKeyStore::read()
{
    std::optional<SecretBytes> result;
    try {
        const QString lockPath = lockFilePath();
        // The lock object lives until the end of the try block, so the lock is held across the
        // whole readUnlocked.
        auto locking = FileLock::acquire(lockPath);
        std::shared_ptr<FileLock> lock = co_await std::move(locking);
        auto reading = readUnlocked();
        result = co_await std::move(reading);
    } catch (...) {
        // Every failure leaves as a vault code (one that is not logs itself there).
        throw mapped(std::current_exception());
    }
    co_return result;
}

QCoro::Task<> ProtectedFileDeviceKeyStore::install(SecretBytes key, bool repair)
{
    try {
        const QString lockPath = lockFilePath();
        auto locking = FileLock::acquire(lockPath);
        std::shared_ptr<FileLock> lock = co_await std::move(locking);
        auto installing = installUnlocked(std::move(key), repair);
        co_await std::move(installing);
    } catch (...) {
        // Every failure leaves as a vault code (one that is not logs itself there).
        throw mapped(std::current_exception());
    }
}

QCoro::Task<> ProtectedFileDeviceKeyStore::installUnlocked(SecretBytes key, bool repair)
{
    if (key.size() != 32) {
        throw VaultFailure(vaultCodes::INVALID_DATA_KEY);
    }
    std::optional<SecretBytes> current;
    try {
        auto reading = readUnlocked();
        current = co_await std::move(reading);
    } catch (const VaultFailure& f) {
        // With repair, a corrupt file is treated as if no key were present so it can be replaced.
        // DEVICE_KEY_UNAVAILABLE always aborts, and so does corrupt without repair.
        if (!(repair && f.code() == vaultCodes::DEVICE_KEY_CORRUPT)) {
            throw;
        }
    }
    // Installing the key already stored returns before any file is written.
    if (current && same(*current, key)) {
        co_return;
    }
    const QString keyPath = keyFilePath();
    auto checkExists = [keyPath] { return QFileInfo::exists(keyPath); };
    auto existing = runOn(blockingPool(), std::move(checkExists));
    const bool keyFileExists = co_await std::move(existing);
    // Without repair, a key file present here holds another key or was not read, and it is refused
    // rather than replaced.
    if (keyFileExists && !repair) {
        throw VaultFailure(vaultCodes::DEVICE_KEY_CONFLICT);
    }

    // The record is copied into a plain buffer for the protector, and the SecretBytes copy is
    // cleared straight away.
    SecretBytes record = keyrecord::snapshot(key, scope_);
    ByteBuffer plain(record.data(), record.data() + record.size());
    record.clear();
    ByteBuffer sealed;
    {
        auto protecting = protector_->protect(std::move(plain), entropy()); // wipes its copy
        // plain was moved into the call; wiping it afterwards covers whatever the moved-from
        // buffer still holds.
        wipeBuffer(plain);
        sealed = co_await std::move(protecting);
    }
    // A sealed record over the limit could never pass readUnlocked's size test, so it is refused
    // before any file is written.
    if (sealed.empty() || sealed.size() > maxKeyFileSize) {
        throw VaultFailure(vaultCodes::DEVICE_KEY_UNAVAILABLE);
    }

    // One stamp names both the ".new" and the ".replaced" file of this install.
    const QString s = stamp();
    const QString newPath = keyPath + "." + s + ".new";
    const QString replacedPath = keyPath + "." + s + ".replaced";
    auto write = [newPath, sealed] { writeNewFileDurably(newPath, sealed); };
    auto writing = runOn(blockingPool(), std::move(write));
    co_await std::move(writing);
    afterNewFileWritten(newPath);

    // Read the new file back and check it holds exactly this key before anything is renamed.
    auto readBack = [newPath] { return readFileHead(newPath, maxKeyFileSize + 1); };
    auto rereading = runOn(blockingPool(), std::move(readBack));
    std::optional<ByteBuffer> written = co_await std::move(rereading);
    // The byte comparison confirms what was stored; opening the record then confirms the protector
    // and the record parser accept it.
    if (!written || *written != sealed) {
        throw VaultFailure(vaultCodes::DEVICE_KEY_CORRUPT);
    }
    SecretBytes check;
    try {
        auto opening = unprotectRecord(std::move(*written));
        check = co_await std::move(opening);
    } catch (const DataProtectionFailure&) {
        throw VaultFailure(vaultCodes::DEVICE_KEY_CORRUPT);
    } catch (const VaultFailure&) {
        throw VaultFailure(vaultCodes::DEVICE_KEY_CORRUPT);
    }
    if (!same(check, key)) {
        throw VaultFailure(vaultCodes::DEVICE_KEY_CORRUPT);
    }

    auto move = [keyPath, newPath, replacedPath] {
        if (QFileInfo::exists(keyPath)) {
            // An existing key file is kept under the ".replaced" name; otherwise the new file is
            // simply renamed to the key path.
            replaceKeeping(keyPath, newPath, replacedPath);
        } else {
            renameDurably(newPath, keyPath);
        }
    };
    auto moving = runOn(blockingPool(), std::move(move));
    co_await std::move(moving);
}

std::shared_ptr<DeviceDataKeyStore> openDeviceKeyStore(const QString& serverAddress,
                                                       const QString& businessId,
                                                       std::shared_ptr<DataProtector> protector,
                                                       const QString& supportDirectory)
{
    std::string scope = deviceKeyScope(serverAddress, businessId);
    QString normalized = supportDirectory;
    normalized.replace('\\', '/');
    // Backslashes are turned into "/" first, so a Windows-style path compares the same. Any other
    // directory opens no store.
    if (!normalized.endsWith(QStringLiteral("/Velkarion LPG/Korvila"))) {
        throw VaultFailure(vaultCodes::DEVICE_KEY_UNAVAILABLE);
    }
    return std::make_shared<ProtectedFileDeviceKeyStore>(supportDirectory + "/device-keys-v1",
                                                         std::move(scope), std::move(protector));
}

std::shared_ptr<DeviceDataKeyStore> openDeviceKeyStore(const QString& serverAddress,
                                                       const QString& businessId,
                                                       std::shared_ptr<DataProtector> protector)
{
    return openDeviceKeyStore(serverAddress, businessId, std::move(protector), applicationSupportDirectory());
}

} // namespace korvila
