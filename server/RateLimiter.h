#pragma once
// Fixed-window attempt counters kept in memory, keyed by what is limited ("login:ip:...",
// "login:account:..."). A restart clears them, which is acceptable for a brake on guessing.

#include "Clock.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvila::server {

struct RateRule
{
    int limit;
    std::int64_t windowSeconds;
};

class RateLimiter
{
public:
    explicit RateLimiter(const Clock& clock) : clock_(clock) {}
    // Counts one attempt; false when the key already used up its window.
    bool allow(const std::string& key, RateRule rule);
    // True when the key used up its window (counts nothing).
    bool exhausted(const std::string& key, RateRule rule);
    // Counts one event (a failure) without asking.
    void hit(const std::string& key, RateRule rule);
    void setEnabled(bool on) { enabled_ = on; }

private:
    struct Window
    {
        std::int64_t start = 0;
        int count = 0;
    };
    Window& window(const std::string& key, RateRule rule);
    const Clock& clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
    bool enabled_ = true;
};

} // namespace korvila::server
