/*
 * Checks a 16-digit NIK for parts that look wrong and returns one doubt per fault, in the digits'
 * order: an unknown province code, a birth date that is not a date or lies after today, and an
 * all-zero serial. number() reads each digit group.
 */
#include "domain/NikCheck.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace korvila {

namespace {

// The province codes of the population register, the Papua provinces formed since 2022
// included.
constexpr std::array<int, 38> provinces = {11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 31, 32, 33,
                                           34, 35, 36, 51, 52, 53, 61, 62, 63, 64, 65, 71, 72,
                                           73, 74, 75, 76, 81, 82, 91, 92, 93, 94, 95, 96};

int number(std::string_view digits)
{
    // Assumes ASCII digits only; nikDoubts checks this first.
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

std::vector<NikDoubt> nikDoubts(std::string_view nik, Day today)
{
    // Any input other than 16 ASCII digits gets no doubts.
    if (nik.size() != 16 || !std::all_of(nik.begin(), nik.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    std::vector<NikDoubt> doubts;
    const int province = number(nik.substr(0, 2));
    if (std::find(provinces.begin(), provinces.end(), province) == provinces.end())
        doubts.push_back(NikDoubt::province);

    int day = number(nik.substr(6, 2));
    if (day > 40)
        day -= 40; // a woman's NIK
    const int month = number(nik.substr(8, 2));
    const int shortYear = number(nik.substr(10, 2));
    const std::chrono::year_month_day now(today);
    const int century = int(now.year()) / 100 * 100;
    // In a year ending 25, a short year of 25 gives this century and 26 gives the previous one.
    const int year = shortYear <= int(now.year()) % 100 ? century + shortYear : century - 100 + shortYear;
    const std::chrono::year_month_day birth{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                            std::chrono::day(unsigned(day))};
    // A day group of 00, or 40 (which is not above 40, so nothing is subtracted), fails day < 1 or
    // ok().
    if (day < 1 || !birth.ok())
        doubts.push_back(NikDoubt::birthDate);
    else if (Day(birth) > today)
        doubts.push_back(NikDoubt::futureBirthDate);

    if (nik.substr(12, 4) == "0000")
        doubts.push_back(NikDoubt::serial);
    return doubts;
}

} // namespace korvila
