#pragma once
// Runs CPU-heavy work (encoding, sealing or opening a ledger of several megabytes) on Qt's global
// thread pool and awaits it, so the event loop stays responsive. Exceptions thrown by the work
// reach the awaiting coroutine unchanged. The work must only touch immutable or owned values.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace korvila {

template <typename Fn> auto runOffThread(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using T = std::invoke_result_t<Fn>;
    struct Outcome
    {
        std::shared_ptr<T> value;
        std::exception_ptr error;
    };
    auto future = QtConcurrent::run([fn = std::move(fn)]() mutable -> Outcome {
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

} // namespace korvila
