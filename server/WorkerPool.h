#pragma once
// The worker threads behind the HTTP event loop: they run complete requests (or, before a large
// body is read, only the token check) against the service, which may block on the database,
// and hand the answers back to the loop.

#include "Service.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvila::server {

class WorkerPool
{
public:
    struct Job
    {
        std::uint64_t conn = 0;
        bool authorizeOnly = false;
        std::string method, path, body, authorization, client;
    };
    struct Done
    {
        std::uint64_t conn = 0;
        std::optional<Reply> reply; // for an authorization: nothing when the body may be read
    };

    // `answered` is called on a worker thread after each job; it wakes the loop.
    WorkerPool(Service& service, std::function<void()> answered);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start(int threads);
    // Ends the workers once their current jobs are done; jobs not started are dropped.
    void stop();
    void submit(Job job);
    // The answers ready so far.
    std::vector<Done> takeDone();

private:
    void work();

    Service& service_;
    std::function<void()> answered_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Done> done_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace korvila::server
