#pragma once
// The per-device store of a business's data key: one small file per server and business under
// the application-support directory, protected by the user-bound data protection so that only
// the same user on the same machine can read it.
//
// Files in the store directory, named after the scope S (64 lower-case hex digits):
//   S.dpapi                    the protected key record
//   S.lock                     empty, only ever locked, never deleted
//   S.dpapi.<stamp>.new        a key file being installed
//   S.dpapi.<stamp>.replaced   a previous key file, kept after a replacement (never deleted)
// where <stamp> is "<UTC microseconds since 1970>-<random below 2^30>".
//
// Every read and install holds an exclusive lock on the lock file across processes; the waits
// and the file work run off the calling thread. The store must outlive the tasks it returns.

#include "platform/DataProtector.h"
#include "vault/SecretBytes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvila {

class DeviceDataKeyStore
{
public:
    virtual ~DeviceDataKeyStore() = default;
    // The data key of this scope, or none when this device holds none. Throws VaultFailure
    // "DEVICE_KEY_CORRUPT" or "DEVICE_KEY_UNAVAILABLE".
    virtual QCoro::Task<std::optional<SecretBytes>> read() = 0;
    // Stores `key` (32 bytes, else "INVALID_DATA_KEY"). Installing the stored key again writes
    // nothing. Without `repair` an existing key file is never replaced ("DEVICE_KEY_CONFLICT",
    // or "DEVICE_KEY_CORRUPT" when it cannot be read); with `repair` an unreadable or different
    // key file is replaced and kept as a ".replaced" file.
    virtual QCoro::Task<> install(SecretBytes key, bool repair = false) = 0;
};

// The fixed 28-character label that starts the scope digest and the protection entropy.
inline constexpr std::string_view deviceKeyLabel = "korvila-device-key-store-v1|";

// SHA-256 (64 lower-case hex digits) of the label, the server address resolved against "/"
// (scheme, host, port unless the scheme's default, path "/"), "|" and the business id, which
// must be a lower-case UUID ("INVALID_BINDING").
std::string deviceKeyScope(const QString& serverAddress, const QString& businessId);

class ProtectedFileDeviceKeyStore : public DeviceDataKeyStore
{
public:
    static constexpr std::size_t maxKeyFileSize = 16384;

    // "INVALID_BINDING" unless `scope` is 64 lower-case hex digits.
    ProtectedFileDeviceKeyStore(QString directory, std::string scope,
                                std::shared_ptr<DataProtector> protector);

    QCoro::Task<std::optional<SecretBytes>> read() override;
    QCoro::Task<> install(SecretBytes key, bool repair = false) override;

    const QString& directory() const { return directory_; }
    const std::string& scope() const { return scope_; }
    QString keyFilePath() const;
    QString lockFilePath() const;

    // Constant-time equality; false when the lengths differ.
    static bool same(const SecretBytes& a, const SecretBytes& b);

protected:
    // Called after the new file has been written and flushed, before it is checked. Tests
    // override it to stop the process at that point.
    virtual void afterNewFileWritten(const QString& /*newFilePath*/) {}

private:
    QCoro::Task<std::optional<SecretBytes>> readUnlocked();
    QCoro::Task<> installUnlocked(SecretBytes key, bool repair);
    ByteBuffer entropy() const;
    QCoro::Task<SecretBytes> unprotectRecord(ByteBuffer protectedBytes);

    QString directory_;
    std::string scope_;
    std::shared_ptr<DataProtector> protector_;
};

// Opens the store of one server and business: the scope first ("INVALID_BINDING"), then the
// support directory, which must end in "/Velkarion LPG/Korvila" once backslashes are read as "/"
// ("DEVICE_KEY_UNAVAILABLE"). The store directory is "<support directory>/device-keys-v1"; it is
// created on first use, not here.
std::shared_ptr<DeviceDataKeyStore> openDeviceKeyStore(const QString& serverAddress,
                                                       const QString& businessId,
                                                       std::shared_ptr<DataProtector> protector,
                                                       const QString& supportDirectory);
// The same with the platform's application-support directory.
std::shared_ptr<DeviceDataKeyStore> openDeviceKeyStore(const QString& serverAddress,
                                                       const QString& businessId,
                                                       std::shared_ptr<DataProtector> protector);

} // namespace korvila
