/*
 * Implements the enrollment operations. Each public operation passes admit(), holds busy_ through
 * a BusyScope and hands off to an action coroutine that is given the generation read at its start.
 * The actions read the service's answer through the remote and read or install the device key
 * through the store. After every co_await they call check(), so a lock() during a wait ends the
 * action with SESSION_CHANGED before it writes any member. key_ and draft_ are the shared state:
 * inspect clears both and sets key_ only when the result is ready, prepare sets draft_, and
 * confirm and recover set key_ and drop draft_.
 */
#include "vault/DeviceEnrollment.h"

#include "platform/BusyScope.h"
#include "platform/Logging.h"
#include "vault/RecoverySecret.h"
#include "vault/VaultFailure.h"

#include <QPointer>
#include <ostream>

namespace korvila {

namespace {

// SESSION_CHANGED unless the enrollment still exists, is open and in `generation`.
void check(const QPointer<DeviceEnrollment>& self, std::uint64_t generation)
{
    // self is null once the object has been deleted during the wait. Because lock() both closes
    // and raises the generation, a lock in the meantime fails either test.
    if (!self || self->closed() || self->generation() != generation) {
        throw VaultFailure(vaultCodes::SESSION_CHANGED);
    }
}

// A missing answer or a root that is not an object is INVALID_ENROLLMENT. The callers then work
// only with the returned root value.
json::Value rootOf(const EnrollmentAnswer& answer)
{
    if (!answer || !answer->root().isObject()) {
        throw VaultFailure(vaultCodes::INVALID_ENROLLMENT);
    }
    return answer->root();
}

// The "state" text of an answer, or empty when it has none.
std::string_view stateOf(const json::Value& root)
{
    // A missing or non-string "state" equals none of the states the callers compare against, so
    // such an answer ends in one of their refusals.
    const auto state = root.find("state");
    return state && state->isString() ? state->asString() : std::string_view();
}

// A "ready" answer: "state" "ready" and an object "bundle", read for this business.
EnrollmentBundle readyBundle(const json::Value& root, const std::string& tenantId)
{
    const auto bundle = root.find("bundle");
    if (stateOf(root) != "ready" || !bundle || !bundle->isObject()) {
        throw VaultFailure(vaultCodes::INVALID_ENROLLMENT);
    }
    // The bundle is parsed against tenantId; parse failures pass through unchanged.
    return EnrollmentBundle::parse(*bundle, tenantId);
}

} // namespace

DeviceEnrollment::DeviceEnrollment(std::shared_ptr<EnrollmentRemote> remote,
                                   std::shared_ptr<DeviceDataKeyStore> store, std::string tenantId)
    : remote_(std::move(remote)), store_(std::move(store)), tenantId_(std::move(tenantId))
{
}

DeviceEnrollment::~DeviceEnrollment() = default;

DeviceEnrollmentPtr makeDeviceEnrollment(std::shared_ptr<EnrollmentRemote> remote,
                                         std::shared_ptr<DeviceDataKeyStore> store, std::string tenantId)
{
    // The shared pointer's deleter calls deleteLater, so the QObject is destroyed from the event
    // loop and not at the point where the last reference is dropped.
    return DeviceEnrollmentPtr(new DeviceEnrollment(std::move(remote), std::move(store), std::move(tenantId)),
                               [](DeviceEnrollment* enrollment) { enrollment->deleteLater(); });
}

std::optional<SecretBytes> DeviceEnrollment::unlockedKey() const
{
    // Returns a copy of the key. After lock() the result is none even if a caller still holds an
    // earlier copy.
    if (closed_) {
        return std::nullopt;
    }
    return key_;
}

QString DeviceEnrollment::toString() const
{
    return QStringLiteral("DeviceEnrollment(<redacted>)");
}

std::ostream& operator<<(std::ostream& out, const DeviceEnrollment&)
{
    return out << "DeviceEnrollment(<redacted>)";
}

void DeviceEnrollment::lock()
{
    // Any action still waiting sees the new generation at its next check() and throws instead of
    // storing.
    ++generation_;
    closed_ = true;
    key_.reset();
    draft_.reset();
}

void DeviceEnrollment::admit() const
{
    // Closed is tested first, so a locked enrollment reports SESSION_CHANGED even while an
    // operation is still running.
    if (closed_) {
        throw VaultFailure(vaultCodes::SESSION_CHANGED);
    }
    if (busy_) {
        throw VaultFailure(vaultCodes::ENROLLMENT_BUSY);
    }
}

// Each operation: admit (closed, busy), then run its action with the current generation, busy
// until the action ends, whatever the outcome. Tasks are built
// before they are awaited: g++ 12 mishandles temporaries inside a co_await expression.
QCoro::Task<EnrollmentState> DeviceEnrollment::inspect()
{
    admit();
    const BusyScope busy(this, busy_);
    auto action = inspectAction(generation_);
    const EnrollmentState state = co_await std::move(action);
    co_return state;
}

QCoro::Task<std::shared_ptr<const EnrollmentDraft>> DeviceEnrollment::prepare()
{
    admit();
    const BusyScope busy(this, busy_);
    auto action = prepareAction(generation_);
    auto draft = co_await std::move(action);
    co_return draft;
}

QCoro::Task<> DeviceEnrollment::confirm(QString ownerInput)
{
    admit();
    const BusyScope busy(this, busy_);
    auto action = confirmAction(generation_, std::move(ownerInput));
    co_await std::move(action);
}

QCoro::Task<> DeviceEnrollment::recover(QString ownerInput)
{
    admit();
    const BusyScope busy(this, busy_);
    auto action = recoverAction(generation_, std::move(ownerInput));
    co_await std::move(action);
}

QCoro::Task<std::optional<SecretBytes>> DeviceEnrollment::readDeviceKey()
{
    // The local copy keeps the store alive for the wait, even if the enrollment goes away
    // meanwhile.
    auto store = store_;
    auto reading = store->read();
    co_return co_await std::move(reading);
}

QCoro::Task<EnrollmentState> DeviceEnrollment::inspectAction(std::uint64_t generation)
{
    QPointer<DeviceEnrollment> self(this);
    // Clearing these first means a failed or refused inspect leaves no key or draft behind from
    // earlier. Only the ready path sets key_ again.
    key_.reset();
    draft_.reset();
    auto remote = remote_;
    auto reading = remote->read();
    const EnrollmentAnswer answer = co_await std::move(reading);
    check(self, generation);
    const json::Value root = rootOf(answer);
    const std::string_view state = stateOf(root);

    // An "empty" answer must carry only its state. A key already on this device without a service
    // enrollment is refused, not silently overwritten later.
    if (state == "empty") {
        if (root.size() != 1) {
            throw VaultFailure(vaultCodes::INVALID_ENROLLMENT);
        }
        std::optional<SecretBytes> local;
        try {
            auto keyReading = readDeviceKey();
            local = co_await std::move(keyReading);
        } catch (const VaultFailure&) {
            throw;
        } catch (...) {
            // Any other failure of the store means the key cannot be looked at right now.
            qCWarning(logVault) << "device key read failed:" << loggedCode().c_str();
            throw VaultFailure(vaultCodes::DEVICE_KEY_UNAVAILABLE);
        }
        check(self, generation);
        if (local) {
            throw VaultFailure(vaultCodes::LOCAL_KEY_WITHOUT_ENROLLMENT);
        }
        co_return EnrollmentState::empty;
    }
    // legacy is returned without checking the rest of the answer and without touching the device
    // key.
    if (state == "legacy") {
        co_return EnrollmentState::legacy;
    }
    // A ready answer carries exactly two fields, "state" and "bundle".
    if (state != "ready" || root.size() != 2) {
        throw VaultFailure(vaultCodes::INVALID_ENROLLMENT);
    }
    const EnrollmentBundle bundle = readyBundle(root, tenantId_);
    std::optional<SecretBytes> local;
    bool readable = true;
    // Unlike the empty branch, here every store failure, vault codes included, leads to
    // recoveryRequired.
    try {
        auto keyReading = readDeviceKey();
        local = co_await std::move(keyReading);
    } catch (...) {
        // A missing, unreadable or foreign key all mean: recover.
        qCInfo(logVault) << "device key unreadable, recovery required:" << loggedCode().c_str();
        readable = false;
    }
    check(self, generation);
    if (!readable || !local) {
        co_return EnrollmentState::recoveryRequired;
    }
    try {
        // A VaultFailure from verify means the local key does not open the bundle's key check (a
        // foreign key), so recovery is offered. Other exceptions still propagate.
        EnrollmentBundle::verify(*local, bundle);
    } catch (const VaultFailure&) {
        co_return EnrollmentState::recoveryRequired;
    }
    // There is no wait between the check above and this line, so the generation is still the one
    // checked.
    key_ = std::move(*local);
    co_return EnrollmentState::ready;
}

QCoro::Task<std::shared_ptr<const EnrollmentDraft>> DeviceEnrollment::prepareAction(std::uint64_t generation)
{
    QPointer<DeviceEnrollment> self(this);
    auto remote = remote_;
    auto reading = remote->read();
    const EnrollmentAnswer answer = co_await std::move(reading);
    check(self, generation);
    const json::Value root = rootOf(answer);
    // Anything other than a bare empty state, including a malformed answer, is reported as an
    // existing enrollment.
    if (root.size() != 1 || stateOf(root) != "empty") {
        throw VaultFailure(vaultCodes::ENROLLMENT_ALREADY_EXISTS);
    }
    // Store failures are not caught here; they leave prepare with the store's own code.
    auto keyReading = readDeviceKey();
    const std::optional<SecretBytes> local = co_await std::move(keyReading);
    check(self, generation);
    if (local) {
        throw VaultFailure(vaultCodes::LOCAL_KEY_WITHOUT_ENROLLMENT);
    }
    // The draft is published through draft_ only while the enrollment is still open in this
    // generation.
    auto draft = std::make_shared<const EnrollmentDraft>(EnrollmentDraft::create(cipher_, tenantId_));
    check(self, generation);
    draft_ = draft;
    co_return draft;
}

QCoro::Task<> DeviceEnrollment::confirmAction(std::uint64_t generation, QString ownerInput)
{
    QPointer<DeviceEnrollment> self(this);
    // A local hold: lock() may drop the member while this waits.
    const std::shared_ptr<const EnrollmentDraft> draft = draft_;
    if (!draft) {
        throw VaultFailure(vaultCodes::ENROLLMENT_DRAFT_MISSING);
    }
    // The typed code is checked locally first: the data key is recovered from the draft's recovery
    // part and verified against the bundle. A mistyped code therefore throws before the service or
    // the device is touched, and draft_ stays for another attempt.
    const RecoverySecret secret = RecoverySecret::fromOwnerInput(ownerInput.toStdString());
    const SecretBytes recovered = cipher_.recoverDataKey(draft->bundle().recovery(), secret, tenantId_);
    EnrollmentBundle::verify(recovered, draft->bundle());
    check(self, generation);

    auto remote = remote_;
    auto initializing = remote->initialize(draft->bundle().toJson());
    const EnrollmentAnswer answer = co_await std::move(initializing);
    check(self, generation);
    // The service answers with the bundle it now holds. If that bundle differs from the one sent,
    // another enrollment won.
    const EnrollmentBundle stored = readyBundle(rootOf(answer), tenantId_);
    if (!EnrollmentBundle::sameBundle(stored, draft->bundle())) {
        throw VaultFailure(vaultCodes::ENROLLMENT_CHANGED); // another device enrolled first
    }

    auto store = store_;
    // repair is false, so an existing key file on this device is refused (DEVICE_KEY_CONFLICT).
    // The bundle is already on the service at this point; if no key file gets written, a later
    // inspect reports recoveryRequired.
    auto installing = store->install(draft->dataKey(), false);
    co_await std::move(installing);
    check(self, generation);
    key_ = draft->dataKey();
    draft_.reset();
}

QCoro::Task<> DeviceEnrollment::recoverAction(std::uint64_t generation, QString ownerInput)
{
    QPointer<DeviceEnrollment> self(this);
    auto remote = remote_;
    auto reading = remote->read();
    const EnrollmentAnswer answer = co_await std::move(reading);
    check(self, generation);
    const EnrollmentBundle bundle = readyBundle(rootOf(answer), tenantId_);

    const RecoverySecret secret = RecoverySecret::fromOwnerInput(ownerInput.toStdString());
    // The bundle is read afresh from the service, so a recovery code from an enrollment made on
    // another device works here.
    SecretBytes key = cipher_.recoverDataKey(bundle.recovery(), secret, tenantId_);
    EnrollmentBundle::verify(key, bundle);
    check(self, generation);

    auto store = store_;
    // repair is true, so an unreadable or different key file is replaced, and the old file is kept
    // as ".replaced".
    auto installing = store->install(key, true);
    co_await std::move(installing);
    check(self, generation);
    key_ = std::move(key);
    draft_.reset();
}

} // namespace korvila
