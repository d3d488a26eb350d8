#include "platform/KeychainSecureStore.h"

#include <QCoro/QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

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

} // namespace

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
