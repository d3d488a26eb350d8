#pragma once
// Runs work on a thread pool and awaits it, so the event loop never freezes. Exceptions thrown by
// the work reach the awaiting coroutine unchanged. The work must only touch immutable or owned
// values.
//
// Two pools: `blockingPool()` for file system work and waits for a lock (a lock held by another
// process may keep a thread for long, which must not starve the global pool), and
// `computePool()` (Qt's global pool) for CPU-heavy work such as encoding, sealing or opening a
// ledger of several megabytes.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace korvila {

QThreadPool* blockingPool();
QThreadPool* computePool();

template <typename Fn> auto runOn(QThreadPool* pool, Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using T = std::invoke_result_t<Fn>;
    // The value travels behind a pointer so a type without a default constructor works too.
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct Outcome
    {
        std::shared_ptr<Value> value;
        std::exception_ptr error;
    };
    auto future = QtConcurrent::run(pool, [fn = std::move(fn)]() mutable -> Outcome {
        try {
            if constexpr (std::is_void_v<T>) {
                fn();
                return Outcome{nullptr, nullptr};
            } else {
                return Outcome{std::make_shared<Value>(fn()), nullptr};
            }
        } catch (...) {
            // Not handled here: carried to the awaiting coroutine, which rethrows it.
            return Outcome{nullptr, std::current_exception()};
        }
    });
    Outcome outcome = co_await future;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome.value);
    }
}

} // namespace korvila
