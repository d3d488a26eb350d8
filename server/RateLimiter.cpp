/*
 * Keeps two brakes: a fixed-window counter per key, and a sign-in back-off per account and client
 * pair and per account. Each keeps its state either in process memory under one mutex or, once
 * share() has been given a database, in rows changed inside one write transaction per call.
 * admit() and reserve() choose the path: when disabled they answer at once, with a database they
 * go to the ...Shared method, and otherwise they use the in-memory map. Both paths make the same
 * decision from the same rules. succeeded() takes back part of what a granted reserve() counted.
 */
#include "RateLimiter.h"

#include <algorithm>

namespace korvila::server {

// Callers hold mutex_. A key seen for the first time has start 0, so its window is always
// restarted on first use.
RateLimiter::Window& RateLimiter::window(const std::string& key, RateRule rule)
{
    auto now = clock_.now();
    // Drop stale windows now and then so the map does not grow without bound.
    if (windows_.size() > 100000) {
        // The sweep runs only past 100000 entries and then scans them all, erasing entries whose
        // window began a day or more ago.
        for (auto it = windows_.begin(); it != windows_.end();)
            it = now - it->second.start >= 86400 ? windows_.erase(it) : std::next(it);
    }
    auto& w = windows_[key];
    // Example: windowSeconds 60, start 100, now 160; 60 >= 60, so the window restarts at 160 with
    // count 0.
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
    if (db_)
        return admitShared(key, rule, amount);
    std::lock_guard lock(mutex_);
    auto& w = window(key, rule);
    // Refuses without counting. Example: limit 10, count 8, amount 3; 11 > 10, so with start 100,
    // window 60 and now 130 the answer is 30. The minimum of 1 keeps 0 meaning admitted.
    if (w.count + amount > rule.limit)
        return std::max<std::int64_t>(1, w.start + rule.windowSeconds - clock_.now());
    w.count += amount;
    return 0;
}

// One statement counts the amount into the key's window, or starts a new window, and only when the
// result stays within the limit; the row lock makes processes counting the same key take turns.
std::int64_t RateLimiter::admitShared(const std::string& key, RateRule rule, std::int64_t amount)
{
    const auto now = clock_.now();
    auto tx = db_->update();
    bool admitted = false;
    // An amount above the whole limit skips the statement, so it is never admitted and falls
    // through to the wait below.
    if (amount <= rule.limit) {
        // The parameters are ?1 key, ?2 now, ?3 window length, ?4 amount, ?5 limit. A missing key
        // inserts the amount, which the check above keeps within the limit. A stale window counts
        // from 0 and restarts at now. The WHERE blocks the update when the total would pass the
        // limit, so no row is returned and step() is false.
        auto st = tx.prepare(
            "INSERT INTO rate_windows (key, started_at, count) VALUES (?1, ?2, ?4) "
            "ON CONFLICT (key) DO UPDATE SET "
            "count = CASE WHEN rate_windows.started_at <= CAST(?2 AS BIGINT) - CAST(?3 AS BIGINT) "
            "THEN CAST(?4 AS BIGINT) ELSE rate_windows.count + CAST(?4 AS BIGINT) END, "
            "started_at = CASE WHEN rate_windows.started_at <= CAST(?2 AS BIGINT) - CAST(?3 AS BIGINT) "
            "THEN CAST(?2 AS BIGINT) ELSE rate_windows.started_at END "
            "WHERE (CASE WHEN rate_windows.started_at <= CAST(?2 AS BIGINT) - CAST(?3 AS BIGINT) THEN 0 "
            "ELSE rate_windows.count END) + CAST(?4 AS BIGINT) <= CAST(?5 AS BIGINT) RETURNING count");
        st.bind(1, key).bind(2, now).bind(3, rule.windowSeconds).bind(4, amount).bind(5, rule.limit);
        admitted = st.step();
    }
    std::int64_t wait = 0;
    if (!admitted) {
        auto st = tx.prepare("SELECT started_at FROM rate_windows WHERE key = ?");
        st.bind(1, key);
        // If the row is missing, or its window has ended, a full window length is asked. Example:
        // started 100, window 60, now 130 gives a wait of 30.
        const bool open = st.step() && now - st.integer(0) < rule.windowSeconds;
        wait =
            std::max<std::int64_t>(1, open ? st.integer(0) + rule.windowSeconds - now : rule.windowSeconds);
    }
    // Now and then, windows a day old go, so the table does not grow without bound.
    if (std::lock_guard lock(mutex_); ++sharedCalls_ % 1000 == 0)
        tx.prepare("DELETE FROM rate_windows WHERE started_at < ?").bind(1, now - 86400).run();
    // Committing releases the key's row, which was locked since the upsert, so the next process
    // counting that key can go on.
    tx.commit();
    return wait;
}

// The entry is reset to zero failures once rule.forgetAfter has passed since its last attempt. The
// sweep measures every entry against perPair's hour, which is at least as long as either rule's
// forgetAfter, so it only erases entries that would be reset here anyway.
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

// Example with perPair (5 free, first delay 1 s): 5 failures give 1 s, 6 give 2 s, 15 give 1024 s
// capped to 900. The cap of 30 doublings keeps the shift bounded.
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
    // The newline separates account from client, and the two prefixes keep pair keys and account
    // keys apart in one map or table.
    t.pairKey = "pair:" + account + "\n" + client;
    t.accountKey = "account:" + account;
    if (!enabled_) {
        t.granted = true;
        return t;
    }
    if (db_) {
        reserveShared(t);
        return t;
    }
    std::lock_guard lock(mutex_);
    auto now = clock_.now();
    decide(state(t.pairKey, perPair, now), state(t.accountKey, perAccount, now), now, t);
    return t;
}

void LoginThrottle::decide(State& pair, State& whole, std::int64_t now, Ticket& t)
{
    // The wait is the longer of the two that remain. A refusal returns before either state is
    // touched, so it counts nothing.
    auto wait = std::max({pair.notBefore - now, whole.notBefore - now, std::int64_t{0}});
    if (wait > 0) {
        t.retryAfter = wait;
        return;
    }
    // Counted as a failure now, before the slow check: a parallel attempt sees it at once.
    for (auto [s, rule] : {std::pair{&pair, &perPair}, std::pair{&whole, &perAccount}}) {
        ++s->failures;
        s->last = now;
        // Example: the pair's fifth failure at now 1000 gives notBefore 1001. Below the allowance,
        // notBefore is now itself, so the next attempt is not held.
        s->notBefore = now + delayAfter(s->failures, *rule);
    }
    t.granted = true;
}

// The same decision on rows locked for the whole transaction, so processes reserving attempts at
// one account take turns.
void LoginThrottle::reserveShared(Ticket& t)
{
    const auto now = clock_.now();
    auto tx = db_->update();
    // Both rows exist first, then are locked in key order (the same order in every process).
    for (const auto& key : {std::min(t.pairKey, t.accountKey), std::max(t.pairKey, t.accountKey)})
        tx.prepare("INSERT INTO login_backoff (key, failures, last_at, not_before) VALUES (?, 0, 0, 0) "
                   "ON CONFLICT (key) DO NOTHING")
            .bind(1, key)
            .run();
    State pair, whole;
    {
        // FOR UPDATE holds both rows until commit. Taking them in key order means two transactions
        // cannot each hold one row while waiting for the other.
        auto st =
            tx.prepare("SELECT key, failures, last_at, not_before FROM login_backoff WHERE key IN (?, ?) "
                       "ORDER BY key FOR UPDATE");
        st.bind(1, t.pairKey).bind(2, t.accountKey);
        while (st.step()) {
            const bool isPair = st.text(0) == t.pairKey;
            const BackoffRule& rule = isPair ? perPair : perAccount;
            // A row idle for forgetAfter reads as a fresh state, the same reset state() makes in
            // memory.
            State s{static_cast<int>(st.integer(1)), st.integer(2), st.integer(3)};
            if (now - s.last >= rule.forgetAfter)
                s = State{};
            (isPair ? pair : whole) = s;
        }
    }
    decide(pair, whole, now, t);
    // Only a granted attempt is written back; a refusal leaves both rows as they were.
    if (t.granted) {
        for (const auto& [key, s] : {std::pair{t.pairKey, pair}, std::pair{t.accountKey, whole}})
            tx.prepare("UPDATE login_backoff SET failures = ?, last_at = ?, not_before = ? WHERE key = ?")
                .bind(1, s.failures)
                .bind(2, s.last)
                .bind(3, s.notBefore)
                .bind(4, key)
                .run();
    }
    // Rows of attempts forgotten long ago go now and then.
    if (now % 97 == 0)
        tx.prepare("DELETE FROM login_backoff WHERE last_at < ?").bind(1, now - perPair.forgetAfter).run();
    tx.commit();
}

// Deletes the pair's row and takes one failure back from the account's row. In the CASE, failures
// is still the value before this update, so failures - 1 is the new count. Example: 20 failures
// against 20 free attempts; 19 < 20, so not_before becomes 0.
void LoginThrottle::succeededShared(const Ticket& ticket)
{
    auto tx = db_->update();
    tx.prepare("DELETE FROM login_backoff WHERE key = ?").bind(1, ticket.pairKey).run();
    tx.prepare("UPDATE login_backoff SET failures = GREATEST(failures - 1, 0), "
               "not_before = CASE WHEN failures - 1 < ? THEN 0 ELSE not_before END WHERE key = ?")
        .bind(1, std::int64_t{perAccount.freeAttempts})
        .bind(2, ticket.accountKey)
        .run();
    tx.commit();
}

void LoginThrottle::succeeded(const Ticket& ticket)
{
    // A refused ticket counted nothing, so there is nothing to take back.
    if (!enabled_ || !ticket.granted)
        return;
    if (db_) {
        succeededShared(ticket);
        return;
    }
    std::lock_guard lock(mutex_);
    // The pair loses its whole back-off, while the account keeps every failure except this
    // attempt's.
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
