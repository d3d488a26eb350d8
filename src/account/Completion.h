#pragma once
// A one-shot outcome that any number of coroutines can wait for: used for the shared refresh,
// the links of the storage queue and the end of one HTTP exchange. Waiters are resumed in the
// order they started waiting, directly from succeed()/fail(); a failure is rethrown in every
// waiter. Unlike awaiting a QObject's signal, nothing here can vanish without resuming its
// waiters as long as someone finishes the completion.

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace korvila::account_detail {

class Completion : public std::enable_shared_from_this<Completion>
{
public:
    static std::shared_ptr<Completion> create() { return std::make_shared<Completion>(); }
    static std::shared_ptr<Completion> finished()
    {
        auto completion = create();
        completion->succeed();
        return completion;
    }

    bool done() const { return done_; }
    void succeed() { finish(nullptr); }
    void fail(std::exception_ptr error) { finish(std::move(error)); }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<Completion> completion) : completion_(std::move(completion)) {}
        bool await_ready() const noexcept { return completion_->done_; }
        void await_suspend(std::coroutine_handle<> waiter) { completion_->waiters_.push_back(waiter); }
        void await_resume() const
        {
            if (completion_->error_) {
                std::rethrow_exception(completion_->error_);
            }
        }

    private:
        std::shared_ptr<Completion> completion_;
    };

private:
    void finish(std::exception_ptr error)
    {
        if (done_) {
            return;
        }
        auto keep = shared_from_this();
        done_ = true;
        error_ = std::move(error);
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto waiter : waiters) {
            waiter.resume();
        }
    }

    bool done_ = false;
    std::exception_ptr error_;
    std::vector<std::coroutine_handle<>> waiters_;
};

// co_await untilDone(completion) waits for the outcome and rethrows its failure.
inline Completion::Awaiter untilDone(std::shared_ptr<Completion> completion)
{
    return Completion::Awaiter(std::move(completion));
}

} // namespace korvila::account_detail
