#pragma once
// Attempt limits, kept in memory for a single process (a restart clears them, which is
// acceptable for a brake on guessing and flooding), or in the database when several processes
// share it (`share`), so that a client spreading its attempts over them gains nothing.
//
// RateLimiter: fixed-window counters keyed by what is limited ("mail:address:...",
// "commit:account:..."), counting events or amounts (bytes).
//
// LoginThrottle: progressive back-off for sign-in. Every attempt is reserved (counted as a
// failure) before the password is checked, so parallel requests cannot check more passwords
// than the allowance; a correct password settles the reservation. Delays grow per pair of
// account and client address, which slows one guesser down without keeping the owner (on
// another address) out, and more loosely per account, which bounds distributed guessing while
// holding anyone back for at most a minute.

#include "Clock.h"
#include "Store.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvila::server {

struct RateRule
{
    std::int64_t limit;
    std::int64_t windowSeconds;
};

class RateLimiter
{
public:
    explicit RateLimiter(const Clock& clock) : clock_(clock) {}
    // Counts `amount` against the key's window; 0 when admitted, otherwise the seconds until the
    // window ends (nothing counted). An amount larger than the whole limit is never admitted.
    std::int64_t admit(const std::string& key, RateRule rule, std::int64_t amount = 1);
    // Counts one attempt; false when the key already used up its window.
    bool allow(const std::string& key, RateRule rule) { return admit(key, rule) == 0; }
    void setEnabled(bool on) { enabled_ = on; }
    // Keeps the counters in `db` (PostgreSQL's table rate_windows) from now on.
    void share(Database& db) { db_ = &db; }

private:
    std::int64_t admitShared(const std::string& key, RateRule rule, std::int64_t amount);
    struct Window
    {
        std::int64_t start = 0;
        std::int64_t count = 0;
    };
    Window& window(const std::string& key, RateRule rule);
    const Clock& clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
    bool enabled_ = true;
    Database* db_ = nullptr;
    std::int64_t sharedCalls_ = 0;
};

struct BackoffRule
{
    int freeAttempts;         // failures allowed before any delay
    std::int64_t firstDelay;  // seconds after the first failure past the allowance; doubles after each
    std::int64_t maxDelay;    // the delay never grows beyond this
    std::int64_t forgetAfter; // failures are forgotten after this long without an attempt
};

class LoginThrottle
{
public:
    // Per (account, client address): five free attempts, then 1 s doubling up to 15 minutes.
    static constexpr BackoffRule perPair{5, 1, 15 * 60, 60 * 60};
    // Per account from all addresses: twenty free attempts, then 1 s doubling up to 60 s.
    static constexpr BackoffRule perAccount{20, 1, 60, 15 * 60};

    explicit LoginThrottle(const Clock& clock) : clock_(clock) {}

    struct Ticket
    {
        bool granted = false;
        std::int64_t retryAfter = 0; // seconds, when not granted
        std::string pairKey, accountKey;
    };
    // Reserves one attempt at `account` (the normalised address) from `client`. A refused
    // attempt counts nothing and tells how long to wait.
    Ticket reserve(const std::string& account, const std::string& client);
    // The password was right: the pair starts afresh and the account takes back this attempt.
    void succeeded(const Ticket& ticket);
    void setEnabled(bool on) { enabled_ = on; }
    // Keeps the back-off in `db` (PostgreSQL's table login_backoff) from now on.
    void share(Database& db) { db_ = &db; }

private:
    struct State
    {
        int failures = 0;
        std::int64_t last = 0;      // time of the latest reserved attempt
        std::int64_t notBefore = 0; // no attempt before this time
    };
    State& state(const std::string& key, const BackoffRule& rule, std::int64_t now);
    // Grants or refuses an attempt on the two states, counting it when granted.
    static void decide(State& pair, State& whole, std::int64_t now, Ticket& t);
    void reserveShared(Ticket& t);
    void succeededShared(const Ticket& ticket);
    const Clock& clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, State> states_;
    bool enabled_ = true;
    Database* db_ = nullptr;
};

} // namespace korvila::server
