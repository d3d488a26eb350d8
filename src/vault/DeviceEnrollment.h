#pragma once
// Decides whether this device can open a business's data and takes it there. It compares what the
// account service holds for the business (no enrollment, an enrollment bundle, or data of an older
// format) with the data key stored on this device, and offers the moves that change the picture:
// prepare a new data key with its recovery code, confirm it (bundle to the service, key to the
// device), or recover the key on this device from the owner's recovery code. In the state `ready`
// it holds the unlocked data key, which the ledger session is opened with.
//
// One enrollment serves one business on one server for one visit; lock() ends it for good. One
// operation runs at a time ("ENROLLMENT_BUSY"); after every wait the operation checks that the
// enrollment is still open and of the same generation ("SESSION_CHANGED"), and stores nothing
// otherwise. Failures are VaultFailure, or the service's own failures passing through.
//
// Lifetime: create with makeDeviceEnrollment; the shared pointer deletes through deleteLater.

#include "vault/DeviceKeyStore.h"
#include "vault/EnrollmentBundle.h"
#include "vault/EnrollmentRemote.h"
#include "vault/SecretBytes.h"
#include "vault/VaultCipher.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace korvila {

enum class EnrollmentState
{
    empty,           // no enrollment on the service, no key here: a new key may be prepared
    legacy,          // older business data must be migrated first; no key is made or used
    ready,           // this device's key opens the bundle's key check; the key is unlocked
    recoveryRequired // enrolled, but this device's key is missing, unreadable or another one
};

class DeviceEnrollment : public QObject
{
    Q_OBJECT

public:
    DeviceEnrollment(std::shared_ptr<EnrollmentRemote> remote, std::shared_ptr<DeviceDataKeyStore> store,
                     std::string tenantId);
    ~DeviceEnrollment() override;

    QCoro::Task<EnrollmentState> inspect();
    // A new data key and recovery secret with their bundle; nothing is sent or stored yet.
    QCoro::Task<std::shared_ptr<const EnrollmentDraft>> prepare();
    // The owner types the shown recovery code back; the bundle goes to the service and the key
    // to this device. A failure keeps the draft so the owner can correct the code.
    QCoro::Task<> confirm(QString ownerInput);
    // The owner types a recovery code kept from an earlier enrollment.
    QCoro::Task<> recover(QString ownerInput);
    // Final: raises the generation, forgets key and draft. Work the device store already did
    // (a key file written) stays.
    void lock();

    // The data key while open and unlocked; none once locked.
    std::optional<SecretBytes> unlockedKey() const;
    bool closed() const { return closed_; }
    bool busy() const { return busy_; }
    std::uint64_t generation() const { return generation_; }
    const std::string& tenantId() const { return tenantId_; }
    std::shared_ptr<const EnrollmentDraft> draft() const { return draft_; }

    // "DeviceEnrollment(<redacted>)"
    QString toString() const;

private:
    void admit() const;
    QCoro::Task<EnrollmentState> inspectAction(std::uint64_t generation);
    QCoro::Task<std::shared_ptr<const EnrollmentDraft>> prepareAction(std::uint64_t generation);
    QCoro::Task<> confirmAction(std::uint64_t generation, QString ownerInput);
    QCoro::Task<> recoverAction(std::uint64_t generation, QString ownerInput);
    QCoro::Task<std::optional<SecretBytes>> readDeviceKey();

    std::shared_ptr<EnrollmentRemote> remote_;
    std::shared_ptr<DeviceDataKeyStore> store_;
    std::string tenantId_;
    VaultCipher cipher_;
    std::optional<SecretBytes> key_;
    std::shared_ptr<const EnrollmentDraft> draft_;
    bool closed_ = false;
    bool busy_ = false;
    std::uint64_t generation_ = 0;
};

using DeviceEnrollmentPtr = std::shared_ptr<DeviceEnrollment>;

DeviceEnrollmentPtr makeDeviceEnrollment(std::shared_ptr<EnrollmentRemote> remote,
                                         std::shared_ptr<DeviceDataKeyStore> store, std::string tenantId);

std::ostream& operator<<(std::ostream& out, const DeviceEnrollment&);

} // namespace korvila
