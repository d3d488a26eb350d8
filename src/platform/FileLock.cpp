#include "platform/FileLock.h"

#include "platform/Blocking.h"

namespace korvila {

QCoro::Task<std::shared_ptr<FileLock>> FileLock::acquire(QString path)
{
    // No temporaries inside the co_await expression: g++ 12 may destroy them twice.
    auto work = [path] { return acquireBlocking(path); };
    auto task = runOn(blockingPool(), std::move(work));
    std::shared_ptr<FileLock> lock = co_await std::move(task);
    co_return lock;
}

} // namespace korvila
