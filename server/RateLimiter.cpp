#include "RateLimiter.h"

#include <algorithm>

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

std::int64_t RateLimiter::admit(const std::string& key, RateRule rule, std::int64_t amount)
{
    if (!enabled_)
        return 0;
    std::lock_guard lock(mutex_);
    auto& w = window(key, rule);
    if (w.count + amount > rule.limit)
        return std::max<std::int64_t>(1, w.start + rule.windowSeconds - clock_.now());
    w.count += amount;
    return 0;
}

LoginThrottle::State& LoginThrottle::state(const std::string& key, const BackoffRule& rule, std::int64_t now)
{
    if (states_.size() > 100000) {
        for (auto it = states_.begin(); it != states_.end();)
            it = now - it->second.last >= perPair.forgetAfter ? states_.erase(it) : std::next(it);
    }
    auto& s = states_[key];
    if (now - s.last >= rule.forgetAfter)
        s = State{};
    return s;
}

namespace {

std::int64_t delayAfter(int failures, const BackoffRule& rule)
{
    if (failures < rule.freeAttempts)
        return 0;
    auto doublings = std::min(failures - rule.freeAttempts, 30);
    return std::min(rule.maxDelay, rule.firstDelay << doublings);
}

} // namespace

LoginThrottle::Ticket LoginThrottle::reserve(const std::string& account, const std::string& client)
{
    Ticket t;
    t.pairKey = "pair:" + account + "\n" + client;
    t.accountKey = "account:" + account;
    if (!enabled_) {
        t.granted = true;
        return t;
    }
    std::lock_guard lock(mutex_);
    auto now = clock_.now();
    auto& pair = state(t.pairKey, perPair, now);
    auto& whole = state(t.accountKey, perAccount, now);
    auto wait = std::max({pair.notBefore - now, whole.notBefore - now, std::int64_t{0}});
    if (wait > 0) {
        t.retryAfter = wait;
        return t;
    }
    // Counted as a failure now, before the slow check: a parallel attempt sees it at once.
    for (auto [s, rule] : {std::pair{&pair, &perPair}, std::pair{&whole, &perAccount}}) {
        ++s->failures;
        s->last = now;
        s->notBefore = now + delayAfter(s->failures, *rule);
    }
    t.granted = true;
    return t;
}

void LoginThrottle::succeeded(const Ticket& ticket)
{
    if (!enabled_ || !ticket.granted)
        return;
    std::lock_guard lock(mutex_);
    states_.erase(ticket.pairKey);
    auto it = states_.find(ticket.accountKey);
    if (it != states_.end()) {
        auto& s = it->second;
        s.failures = std::max(0, s.failures - 1);
        if (s.failures < perAccount.freeAttempts)
            s.notBefore = 0;
    }
}

} // namespace korvila::server
