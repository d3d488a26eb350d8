#pragma once
// Runs blocking work (file system, waiting for a lock) on a worker thread and awaits it, so the
// event loop never freezes. Exceptions thrown by the work reach the awaiting coroutine unchanged.
// The work has its own thread pool: a wait for a lock held by another process may last long and
// must not starve the global pool.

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

template <typename Fn> auto runBlocking(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using T = std::invoke_result_t<Fn>;
    if constexpr (std::is_void_v<T>) {
        auto future = QtConcurrent::run(blockingPool(), [fn = std::move(fn)]() mutable -> std::exception_ptr {
            try {
                fn();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr error = co_await future;
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        struct Outcome
        {
            std::shared_ptr<T> value;
            std::exception_ptr error;
        };
        auto future = QtConcurrent::run(blockingPool(), [fn = std::move(fn)]() mutable -> Outcome {
            try {
                return Outcome{std::make_shared<T>(fn()), nullptr};
            } catch (...) {
                return Outcome{nullptr, std::current_exception()};
            }
        });
        Outcome outcome = co_await future;
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        co_return std::move(*outcome.value);
    }
}

} // namespace korvila
