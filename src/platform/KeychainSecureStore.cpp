#include "platform/KeychainSecureStore.h"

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
    throw SecureStoreError(std::string("secure store ") + operation + " failed (" +
                           std::to_string(job.error()) + "): " + job.errorString().toStdString());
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
    qDBusRegisterMetaType<Attributes>();
    // The items QtKeychain writes carry the service name as "server" and the key as "user".
    QDBusMessage search = QDBusMessage::createMethodCall(secretsService, secretsPath,
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("SearchItems"));
    search << QVariant::fromValue(Attributes{{QStringLiteral("server"), QString::fromUtf8(serviceName)},
                                             {QStringLiteral("user"), key}});
    auto searching = callSecrets(search);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found =
        co_await std::move(searching);
    if (found.isError() || !found.argumentAt<0>().isEmpty() || !found.argumentAt<1>().isEmpty()) {
        co_return false; // there is one (unlocked or locked), or the service cannot be asked
    }
    // Nothing matches anywhere. The default collection, where a new entry would go, must also be
    // unlocked, so a service that hides the items of locked collections cannot mislead us.
    QDBusMessage alias = QDBusMessage::createMethodCall(secretsService, secretsPath,
                                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    auto aliasing = callSecrets(alias);
    const QDBusPendingReply<QDBusObjectPath> collection = co_await std::move(aliasing);
    if (collection.isError()) {
        co_return false;
    }
    if (collection.value().path() == QStringLiteral("/")) {
        co_return true; // no default collection yet: nothing can be stored, let alone locked
    }
    QDBusMessage locked = QDBusMessage::createMethodCall(secretsService, collection.value().path(),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto asking = callSecrets(locked);
    const QDBusPendingReply<QDBusVariant> state = co_await std::move(asking);
    co_return !state.isError() && state.value().variant().toBool() == false &&
        state.value().variant().isValid();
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
