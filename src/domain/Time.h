#pragma once
// Instants, calendar days, period keys and the ISO text forms of the ledger document.
//
// An instant is a UTC point in time with microsecond resolution; a calendar day is stored as
// UTC midnight. The business day is the calendar day in UTC+08:00. The text forms are strict:
// parsing accepts only the exact text that formatting gives back.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvila {

using Instant = std::chrono::sys_time<std::chrono::microseconds>;
using Day = std::chrono::sys_days;
// An injectable source of the current instant (the rules' `now`).
using Clock = std::function<Instant()>;

// The system clock truncated to microseconds.
Instant systemNow();

// "2025-03-07T01:02:03.000Z", or "...03.000004Z" when the microseconds are not zero. Years
// outside 0000..9999 are written with a sign and six digits ("+010000-...").
std::string formatInstant(Instant t);
// The same text written into `out`, which holds at least instantTextCapacity bytes; returns
// its length. For writers that should not allocate per value.
inline constexpr std::size_t instantTextCapacity = 32;
std::size_t formatInstant(Instant t, char* out);
// Only the exact text that formatInstant gives for some instant; none otherwise.
std::optional<Instant> parseInstant(std::string_view text);

// "2025-03-07" (the first ten characters of the instant form of the day's midnight).
std::string formatDate(Day d);
// Exactly four-digit year, two-digit month and day of a real calendar date; none otherwise.
std::optional<Day> parseDate(std::string_view text);

// The calendar day that a UTC instant shows (UTC midnight of it).
Day dayOf(Instant t);
// The business day of an instant: the calendar day in UTC+08:00, as a UTC-midnight date.
Day businessDay(Instant t);

// "2025_03": the year without padding, "_", the two-digit month.
std::string periodKey(Day d);
// True for four digits, "_" and a month 01..12.
bool isPeriodKey(std::string_view text);

} // namespace korvila
