// A separate process that reads or installs a device key, for the tests of the store across
// processes. It uses the platform's real protector over the real secure store (run it inside
// scripts/with-keyring.sh).
//   keystore_helper install SUPPORT_DIR SERVER BUSINESS KEYHEX REPAIR(0|1) [kill-after-new]
//   keystore_helper read    SUPPORT_DIR SERVER BUSINESS
// Prints "OK", the key in hex, "NONE" or the failure code.
#include "platform/ApplicationDirectory.h"
#include "platform/KeychainSecureStore.h"
#include "support/RunTask.h"
#include "vault/DeviceKeyStore.h"
#include "vault/VaultFailure.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

using namespace korvila;

namespace {

// Stops the process the hard way right after the new key file is on the disk.
class KilledStore : public ProtectedFileDeviceKeyStore
{
public:
    using ProtectedFileDeviceKeyStore::ProtectedFileDeviceKeyStore;

protected:
    void afterNewFileWritten(const QString&) override
    {
        std::fflush(nullptr);
        std::raise(SIGKILL);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setApplicationIdentity();
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        return 2;
    }
    const QString mode = args[1], support = args[2], server = args[3], business = args[4];
    auto protector = platformDataProtector(std::make_shared<KeychainSecureStore>());
    try {
        std::shared_ptr<DeviceDataKeyStore> store;
        if (args.size() > 7 && args[7] == "kill-after-new") {
            store = std::make_shared<KilledStore>(support + "/device-keys-v1",
                                                  deviceKeyScope(server, business), protector);
        } else {
            store = openDeviceKeyStore(server, business, protector, support);
        }
        if (mode == "read") {
            const auto key = test::runTask(store->read());
            if (!key) {
                std::cout << "NONE" << std::endl;
            } else {
                std::cout << QByteArray(reinterpret_cast<const char*>(key->data()), qsizetype(key->size()))
                                 .toHex()
                                 .toStdString()
                          << std::endl;
            }
            return 0;
        }
        const QByteArray raw = QByteArray::fromHex(args[5].toLatin1());
        SecretBytes key(
            std::span(reinterpret_cast<const std::uint8_t*>(raw.constData()), std::size_t(raw.size())));
        test::runTask(store->install(std::move(key), args[6] == "1"));
        std::cout << "OK" << std::endl;
    } catch (const VaultFailure& f) {
        std::cout << f.code() << std::endl;
    }
    return 0;
}
