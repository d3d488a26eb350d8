#pragma once
// The service's time source. Production reads the system clock; tests move a manual one so
// that expiry can be checked without waiting.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace korvila::server {

class Clock
{
public:
    virtual ~Clock() = default;
    // Seconds since the Unix epoch, UTC.
    virtual std::int64_t now() const = 0;
};

class SystemClock : public Clock
{
public:
    std::int64_t now() const override
    {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
};

class ManualClock : public Clock
{
public:
    explicit ManualClock(std::int64_t start = 1'800'000'000) : now_(start) {}
    std::int64_t now() const override { return now_.load(); }
    void advance(std::int64_t seconds) { now_ += seconds; }

private:
    std::atomic<std::int64_t> now_;
};

} // namespace korvila::server
