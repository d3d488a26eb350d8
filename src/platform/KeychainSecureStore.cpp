#include "platform/KeychainSecureStore.h"

#include "platform/Logging.h"

#include <QCoro/QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

#if defined(Q_OS_UNIX) && !defined(Q_OS_APPLE)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#define KORVILA_SECRET_SERVICE 1
#endif

namespace korvila {
namespace {

// Jobs are owned here (no auto-delete) so they outlive the wait for their own finished signal,
// and released with deleteLater because the signal is still being delivered when we resume.
struct LaterDelete
{
    void operator()(QObject* o) const { o->deleteLater(); }
};
template <typename J> using JobPtr = std::unique_ptr<J, LaterDelete>;

template <typename J> JobPtr<J> makeJob(const QString& key)
{
    JobPtr<J> job(new J(QString::fromUtf8(KeychainSecureStore::serviceName)));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and waits for finished. The wait is set up before start() so a job that
// finishes at once (no backend at all) still resumes us.
QCoro::Task<> run(QKeychain::Job* job)
{
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

[[noreturn]] void fail(const char* operation, const QKeychain::Job& job)
{
    // The keychain's error text may quote the key; only the operation and the error number are
    // logged.
    qCWarning(logPlatform) << "secure store" << operation << "failed, error" << int(job.error());
    throw SecureStoreFailure();
}

#ifdef KORVILA_SECRET_SERVICE

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");

// One call to the Secret Service, awaited; an error reply is returned as it is.
QCoro::Task<QDBusMessage> callSecrets(QDBusMessage call)
{
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call));
    if (!watcher.isFinished()) {
        auto finished = qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        co_await std::move(finished);
    }
    co_return watcher.reply();
}

#endif

} // namespace

QCoro::Task<bool> KeychainSecureStore::holdsNoEntry(QString key)
{
#ifdef KORVILA_SECRET_SERVICE
    using Attributes = QMap<QString, QString>;
    using Paths = QList<QDBusObjectPath>;
    qDBusRegisterMetaType<Attributes>();
    const QString service = QStringLiteral("org.freedesktop.Secret.Service");
    // The items QtKeychain writes carry the service name as "server" and the key as "user".
    QDBusMessage search =
        QDBusMessage::createMethodCall(secretsService, secretsPath, service, QStringLiteral("SearchItems"));
    search << QVariant::fromValue(Attributes{{QStringLiteral("server"), QString::fromUtf8(serviceName)},
                                             {QStringLiteral("user"), key}});
    auto searching = callSecrets(search);
    const QDBusPendingReply<Paths, Paths> found = co_await std::move(searching);
    if (found.isError() || !found.argumentAt<0>().isEmpty() || !found.argumentAt<1>().isEmpty()) {
        co_return false; // there is one (unlocked or locked), or the service cannot be asked
    }
    // Nothing matches. A service may hide the items of a locked collection, so the default
    // collection, where a new entry would go, must be unlocked: one that unlocks without asking
    // anyone (a keyring without password) is unlocked and searched again; one that would prompt
    // cannot tell now.
    QDBusMessage alias =
        QDBusMessage::createMethodCall(secretsService, secretsPath, service, QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    auto aliasing = callSecrets(alias);
    const QDBusPendingReply<QDBusObjectPath> collection = co_await std::move(aliasing);
    if (collection.isError()) {
        co_return false;
    }
    const QString path = collection.value().path();
    if (path == QStringLiteral("/")) {
        co_return true; // no default collection yet: nothing stored, nothing locked
    }
    QDBusMessage locked = QDBusMessage::createMethodCall(
        secretsService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto asking = callSecrets(locked);
    const QDBusPendingReply<QDBusVariant> state = co_await std::move(asking);
    if (state.isError() || !state.value().variant().isValid()) {
        co_return false;
    }
    if (!state.value().variant().toBool()) {
        co_return true;
    }
    QDBusMessage unlock =
        QDBusMessage::createMethodCall(secretsService, secretsPath, service, QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(Paths{QDBusObjectPath(path)});
    auto unlocking = callSecrets(unlock);
    const QDBusPendingReply<Paths, QDBusObjectPath> opened = co_await std::move(unlocking);
    if (opened.isError() || opened.argumentAt<1>().path() != QStringLiteral("/") ||
        !opened.argumentAt<0>().contains(QDBusObjectPath(path))) {
        co_return false; // it would have to ask someone: not now
    }
    QDBusMessage again =
        QDBusMessage::createMethodCall(secretsService, secretsPath, service, QStringLiteral("SearchItems"));
    again << search.arguments().at(0);
    auto researching = callSecrets(again);
    const QDBusPendingReply<Paths, Paths> refound = co_await std::move(researching);
    co_return !refound.isError() && refound.argumentAt<0>().isEmpty() && refound.argumentAt<1>().isEmpty();
#else
    auto reading = read(key);
    const std::optional<QString> value = co_await std::move(reading);
    co_return !value.has_value();
#endif
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    auto running = run(job.get());
    co_await std::move(running);
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        fail("read", *job);
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    auto running = run(job.get());
    co_await std::move(running);
    if (job->error() != QKeychain::NoError) {
        fail("write", *job);
    }
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    auto running = run(job.get());
    co_await std::move(running);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail("remove", *job);
    }
}

} // namespace korvila
