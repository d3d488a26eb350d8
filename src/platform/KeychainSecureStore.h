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
};

} // namespace korvila
