/*
 * Runs service requests on a fixed set of threads. submit queues a job under the mutex and wakes
 * one worker; the worker runs the job against the service, appends the result to the done list and
 * calls the answered callback; the loop then collects the results with takeDone. One mutex guards
 * the job queue, the done list and the stop flag, and the wake condition is tied to that mutex.
 */
#include "WorkerPool.h"

#include "Log.h"

#include <algorithm>

namespace korvila::server {

namespace {

Reply internalError()
{
    return Reply{500, "{\"code\":\"INTERNAL_ERROR\"}"};
}

} // namespace

WorkerPool::WorkerPool(Service& service, std::function<void()> answered)
    : service_(service), answered_(std::move(answered))
{
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::start(int threads)
{
    // std::max makes a count of 0 or less still start one worker, so queued jobs are picked up.
    for (int i = 0; i < std::max(1, threads); ++i)
        threads_.emplace_back([this] { work(); });
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
    threads_.clear();
}

void WorkerPool::submit(Job job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

std::vector<WorkerPool::Done> WorkerPool::takeDone()
{
    std::vector<Done> ready;
    std::lock_guard lock(mutex_);
    // Swapping hands over the whole list and leaves done_ empty, holding the lock only for the
    // swap.
    ready.swap(done_);
    return ready;
}

void WorkerPool::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping is checked before the queue, so a worker that wakes with jobs still queued
            // returns without running them.
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Done result{job.conn, std::nullopt};
        try {
            if (job.authorizeOnly)
                result.reply = service_.refuseBody(job.path, job.authorization);
            else
                result.reply = service_.handle(job.method, job.path, job.body, job.authorization, job.client);
        } catch (...) {
            // The service turns its own failures into answers; anything reaching here (out of
            // memory, say) still gets an answer so the connection does not hang.
            log::error("http", "request failed in the service");
            result.reply = internalError();
        }
        {
            std::lock_guard lock(mutex_);
            done_.push_back(std::move(result));
        }
        // Called after the lock is released, so the callback may itself call takeDone without
        // deadlocking on mutex_.
        answered_();
    }
}

} // namespace korvila::server
