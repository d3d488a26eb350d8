#include "RateLimiter.h"

namespace korvila::server {

RateLimiter::Window& RateLimiter::window(const std::string& key, RateRule rule)
{
    auto now = clock_.now();
    // Drop stale windows now and then so the map does not grow without bound.
    if (windows_.size() > 100000) {
        for (auto it = windows_.begin(); it != windows_.end();)
            it = now - it->second.start >= 86400 ? windows_.erase(it) : std::next(it);
    }
    auto& w = windows_[key];
    if (now - w.start >= rule.windowSeconds) {
        w.start = now;
        w.count = 0;
    }
    return w;
}

bool RateLimiter::allow(const std::string& key, RateRule rule)
{
    if (!enabled_)
        return true;
    std::lock_guard lock(mutex_);
    auto& w = window(key, rule);
    if (w.count >= rule.limit)
        return false;
    ++w.count;
    return true;
}

bool RateLimiter::exhausted(const std::string& key, RateRule rule)
{
    if (!enabled_)
        return false;
    std::lock_guard lock(mutex_);
    return window(key, rule).count >= rule.limit;
}

void RateLimiter::hit(const std::string& key, RateRule rule)
{
    std::lock_guard lock(mutex_);
    ++window(key, rule).count;
}

} // namespace korvila::server
