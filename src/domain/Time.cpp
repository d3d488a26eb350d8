/*
 * Converts between instants, calendar days, period keys and their text forms with integer
 * arithmetic on microseconds and days since the epoch. daysFromCivil and civilFromDays translate
 * day counts to and from year, month and day; formatInstant splits an instant into a floored day
 * and a time of day, and parseInstant reverses that path, then refuses any text formatInstant
 * would not print, so each instant has exactly one text.
 */
#include "domain/Time.h"

#include <algorithm>
#include <cstdint>

namespace korvila {

namespace {

using std::int64_t;

constexpr int64_t microsPerDay = 86'400'000'000LL;
// The range of instants the text forms accept: +-100,000,000 days around the epoch.
constexpr int64_t maxAbsMicros = 100'000'000LL * microsPerDay;

struct Civil
{
    int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm, 64-bit).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years counted from March put the leap day last, so the day of year does not depend on
    // leapness; January and February belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

Civil civilFromDays(int64_t z)
{
    z += 719468;
    // Floor division by the 146,097-day, 400-year cycle, so negative day counts land in the right
    // era.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    // Integer division rounds towards zero; this steps one lower when there is a remainder and the
    // signs differ. Example: -1 us gives day -1 and a rest of one microsecond short of a day, i.e.
    // 23:59:59.999999 on the day before the epoch.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Writes `v` (>= 0) with at least `width` digits; returns the position after it.
char* putDigits(char* out, int64_t v, int width)
{
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i)
        *out++ = '0';
    while (n > 0)
        *out++ = buf[--n];
    return out;
}

char* putTwo(char* out, unsigned v)
{
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    return out + 2;
}

bool digits(std::string_view s, std::size_t pos, std::size_t count, int64_t& value)
{
    if (pos + count > s.size())
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

unsigned daysInMonth(int64_t y, unsigned m)
{
    static constexpr unsigned table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return leap ? 29 : 28;
    }
    return table[m - 1];
}

} // namespace

Instant systemNow()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

std::size_t formatInstant(Instant t, char* out)
{
    const int64_t us = t.time_since_epoch().count();
    // Flooring keeps the time of day non-negative for instants before the epoch.
    const int64_t days = floorDiv(us, microsPerDay);
    const int64_t rest = us - days * microsPerDay;
    const Civil c = civilFromDays(days);
    char* p = out;
    if (c.year >= 0 && c.year <= 9999) {
        p = putDigits(p, c.year, 4);
    } else {
        *p++ = c.year < 0 ? '-' : '+';
        p = putDigits(p, c.year < 0 ? -c.year : c.year, 6);
    }
    *p++ = '-';
    p = putTwo(p, c.month);
    *p++ = '-';
    p = putTwo(p, c.day);
    *p++ = 'T';
    const auto secs = static_cast<unsigned>(rest / 1'000'000);
    p = putTwo(p, secs / 3600);
    *p++ = ':';
    p = putTwo(p, secs / 60 % 60);
    *p++ = ':';
    p = putTwo(p, secs % 60);
    *p++ = '.';
    const int64_t micros = rest % 1'000'000;
    // Milliseconds always take three digits; three more follow only when non-zero. Example: 4 us
    // prints ".000004", 4 ms prints ".004".
    p = putDigits(p, micros / 1000, 3);
    if (micros % 1000 != 0)
        p = putDigits(p, micros % 1000, 3);
    *p++ = 'Z';
    return static_cast<std::size_t>(p - out);
}

std::string formatInstant(Instant t)
{
    char buf[instantTextCapacity];
    return std::string(buf, formatInstant(t, buf));
}

std::optional<Instant> parseInstant(std::string_view s)
{
    // Year: four digits, or a sign and six digits.
    std::size_t p = 0;
    int64_t year = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        if (!digits(s, 1, 6, year))
            return std::nullopt;
        if (s[0] == '-')
            year = -year;
        p = 7;
    } else {
        if (!digits(s, 0, 4, year))
            return std::nullopt;
        p = 4;
    }
    // "-MM-DDThh:mm:ss.fff" then optionally "uuu", then "Z".
    const std::size_t fixed = p + 19;
    // After the year come exactly 19 fixed characters and "Z", or three more microsecond digits;
    // any other length is refused before indexing.
    if (s.size() != fixed + 1 && s.size() != fixed + 4)
        return std::nullopt;
    int64_t mo, d, h, mi, se, ms, us = 0;
    if (s[p] != '-' || !digits(s, p + 1, 2, mo) || s[p + 3] != '-' || !digits(s, p + 4, 2, d) ||
        s[p + 6] != 'T' || !digits(s, p + 7, 2, h) || s[p + 9] != ':' || !digits(s, p + 10, 2, mi) ||
        s[p + 12] != ':' || !digits(s, p + 13, 2, se) || s[p + 15] != '.' || !digits(s, p + 16, 3, ms))
        return std::nullopt;
    if (s.size() == fixed + 4 && !digits(s, fixed, 3, us))
        return std::nullopt;
    if (s.back() != 'Z')
        return std::nullopt;
    // Days are checked against the real month length, so 29 February passes only in leap years.
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(year, static_cast<unsigned>(mo)) || h > 23 || mi > 59 ||
        se > 59)
        return std::nullopt;
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // The day bound is checked before multiplying; 100,000,000 days of microseconds (about
    // 8.64e18) still fits in int64_t, so the sum below cannot overflow, and years more than about
    // 273,000 from 1970 fail here.
    if (days > maxAbsMicros / microsPerDay || days < -maxAbsMicros / microsPerDay)
        return std::nullopt;
    const int64_t value = days * microsPerDay + ((h * 60 + mi) * 60 + se) * 1'000'000 + ms * 1000 + us;
    if (value > maxAbsMicros || value < -maxAbsMicros)
        return std::nullopt;
    // Canonical only, as formatInstant prints it: the sign form only for years outside
    // 0000..9999, and a microsecond part only when it is not zero. With every field in range
    // these are the only ways another text could name the same instant.
    const bool signedYear = p == 7;
    // Example: "+002025-..." and "-000000-..." are refused because their years fit four digits.
    if (signedYear == (year >= 0 && year <= 9999))
        return std::nullopt;
    if (s.size() == fixed + 4 && us == 0)
        return std::nullopt;
    return Instant{std::chrono::microseconds(value)};
}

std::string formatDate(Day d)
{
    char buf[instantTextCapacity];
    const std::size_t n = formatInstant(Instant(d), buf);
    return std::string(buf, std::min<std::size_t>(n, 10));
}

std::optional<Day> parseDate(std::string_view s)
{
    int64_t y, m, d;
    if (s.size() != 10 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, m) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, static_cast<unsigned>(m)))
        return std::nullopt;
    return Day(std::chrono::days(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d))));
}

Day dayOf(Instant t)
{
    return std::chrono::floor<std::chrono::days>(t);
}

Day businessDay(Instant t)
{
    // Example: 17:00Z is 01:00 the next day in UTC+08:00, so it belongs to the next business day.
    return dayOf(t + std::chrono::hours(8));
}

std::string periodKey(Day d)
{
    const Civil c = civilFromDays(d.time_since_epoch().count());
    char buf[32];
    char* p = buf;
    if (c.year < 0)
        *p++ = '-';
    // Width 1: year 2025 in March gives "2025_03", year 5 gives "5_03".
    p = putDigits(p, c.year < 0 ? -c.year : c.year, 1);
    *p++ = '_';
    p = putTwo(p, c.month);
    return std::string(buf, p);
}

bool isPeriodKey(std::string_view s)
{
    int64_t y, m;
    // Exactly seven characters, so only four-digit years pass.
    return s.size() == 7 && digits(s, 0, 4, y) && s[4] == '_' && digits(s, 5, 2, m) && m >= 1 && m <= 12;
}

} // namespace korvila
