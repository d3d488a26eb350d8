#pragma once
// In-memory stand-ins for the two things a device enrollment talks to: the service's enrollment
// endpoint (one stored bundle, first writer wins) and this device's key store (one key, or a
// corrupt file).

#include "account/AccountFailure.h"
#include "testing/Gate.h"
#include "vault/DeviceKeyStore.h"
#include "vault/EnrollmentRemote.h"
#include "vault/VaultFailure.h"

#include <QCoro/QCoroSignal>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvila::test {

inline EnrollmentAnswer answerOf(const std::string& text)
{
    return std::make_shared<const json::Document>(json::Document::parse(text));
}

class FakeEnrollmentRemote : public EnrollmentRemote
{
public:
    std::string state = "{\"state\":\"empty\"}";
    std::optional<std::string> initializeAnswer; // answer this instead of what was stored
    QPointer<Gate> holdRead;
    int reads = 0;
    int initializes = 0;

    void storeBundle(const std::string& bundleJson)
    {
        state = "{\"state\":\"ready\",\"bundle\":" + bundleJson + "}";
    }

    QCoro::Task<EnrollmentAnswer> read() override
    {
        ++reads;
        if (holdRead) {
            auto opening = qCoro(holdRead.data(), &Gate::opened);
            co_await std::move(opening);
        }
        co_return answerOf(state);
    }

    QCoro::Task<EnrollmentAnswer> initialize(std::string bundleJson) override
    {
        ++initializes;
        if (state != "{\"state\":\"empty\"}") {
            throw AccountFailure("VAULT_ENROLLMENT_CONFLICT");
        }
        storeBundle(bundleJson);
        co_return answerOf(initializeAnswer.value_or(state));
    }
};

class FakeKeyStore : public DeviceDataKeyStore
{
public:
    std::optional<SecretBytes> key;
    bool corrupt = false;           // the key file exists but cannot be read
    std::optional<std::string> odd; // read throws a non-vault error with this text
    int reads = 0;
    int installs = 0; // installs that wrote a file

    QCoro::Task<std::optional<SecretBytes>> read() override
    {
        ++reads;
        if (odd) {
            throw std::runtime_error(*odd);
        }
        if (corrupt) {
            throw VaultFailure("DEVICE_KEY_CORRUPT");
        }
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
        co_return std::optional<SecretBytes>(key);
    }

    QCoro::Task<> install(SecretBytes newKey, bool repair) override
    {
        if (newKey.size() != 32) {
            throw VaultFailure("INVALID_DATA_KEY");
        }
        if (corrupt && !repair) {
            throw VaultFailure("DEVICE_KEY_CORRUPT");
        }
        if (!corrupt && key && key->sameAs(newKey)) {
            co_return;
        }
        if ((corrupt || key) && !repair) {
            throw VaultFailure("DEVICE_KEY_CONFLICT");
        }
        corrupt = false;
        key = std::move(newKey);
        ++installs;
    }
};

} // namespace korvila::test
