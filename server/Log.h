#pragma once
// The service's log: one line per event on standard error, as
// "2026-12-17T01:02:03.456Z warning http: message". The component tag names the part that
// writes ("http", "mail", "auth", "vault", "service", "store"). A line carries codes, ids,
// counts, paths and timings; never an e-mail address, a password, a token, a code sent by
// mail, a key, ledger content or a request body. Safe from any thread.

#include <functional>
#include <string>
#include <string_view>

namespace korvila::server::log {

enum class Level
{
    info,
    warning,
    error,
};

// Where whole lines go (without their line end). Tests swap it to read what was logged.
using Sink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty one restores standard error. Returns the previous sink.
Sink setSink(Sink sink);

void write(Level level, std::string_view component, std::string_view message);

inline void info(std::string_view component, std::string_view message)
{
    write(Level::info, component, message);
}
inline void warning(std::string_view component, std::string_view message)
{
    write(Level::warning, component, message);
}
inline void error(std::string_view component, std::string_view message)
{
    write(Level::error, component, message);
}

// The line as the sink receives it, for a given time (milliseconds since the Unix epoch).
std::string formatLine(long long epochMillis, Level level, std::string_view component,
                       std::string_view message);

} // namespace korvila::server::log
