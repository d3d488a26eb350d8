/*
 * Writes log lines through a sink that can be replaced, falling back to standard error.
 * `formatLine` builds the text, `write` stamps it with the current time and hands it over under
 * one mutex, and `setSink` swaps the target under that same mutex. A swap therefore never races
 * with a line being written.
 */
#include "Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace korvila::server::log {

namespace {

std::mutex& sinkMutex()
{
    // Function-local statics are built on first use, so logging works even from other static
    // initialisers.
    static std::mutex m;
    return m;
}

Sink& currentSink()
{
    static Sink sink;
    return sink;
}

const char* levelName(Level level)
{
    switch (level) {
    case Level::info:
        return "info";
    case Level::warning:
        return "warning";
    case Level::error:
        return "error";
    }
    // Reached only for a value outside the three enumerators.
    return "info";
}

} // namespace

Sink setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    // After the swap the parameter holds the old sink, which is what the caller receives.
    std::swap(currentSink(), sink);
    return sink;
}

std::string formatLine(long long epochMillis, Level level, std::string_view component,
                       std::string_view message)
{
    // For example, 1500 ms gives second 1 and 500 ms, so the line starts
    // "1970-01-01T00:00:01.500Z".
    auto seconds = static_cast<std::time_t>(epochMillis / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(epochMillis % 1000));
    std::string line = stamp;
    line += ' ';
    line += levelName(level);
    line += ' ';
    line += component;
    line += ": ";
    line += message;
    return line;
}

void write(Level level, std::string_view component, std::string_view message)
{
    using namespace std::chrono;
    auto millis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // The line is formatted before the lock is taken, so the lock covers only the output.
    auto line = formatLine(static_cast<long long>(millis), level, component, message);
    // One lock for every writer: lines from the loop, the workers and the mail queue never mix.
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    // A custom sink receives the line without its end; only the standard-error path adds it.
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace korvila::server::log
