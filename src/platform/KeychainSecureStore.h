#pragma once
// SecureStore over the operating system's credential store through QtKeychain (Windows
// Credential Manager, macOS Keychain, the Secret Service on Linux), under the service name
// "Korvila". The insecure plain-file fallback of QtKeychain stays off.

#include "platform/SecureStore.h"

namespace korvila {

class KeychainSecureStore : public SecureStore
{
public:
    static constexpr char serviceName[] = "Korvila";

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    // Linux: asks the Secret Service itself (org.freedesktop.secrets on the session bus), which
    // lists matching items whether their collection is locked or not, and makes sure the default
    // collection is unlocked (unlocking it only when that needs no prompt). Elsewhere a read that
    // answers none is taken as it is (not checked against a locked macOS keychain: nothing here
    // runs that branch).
    QCoro::Task<bool> holdsNoEntry(QString key) override;
};

} // namespace korvila
