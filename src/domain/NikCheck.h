#pragma once
// Whether a NIK could belong to a real person. A NIK is 16 digits: province (2), regency (2),
// district (2), birth date as DDMMYY (women add 40 to the day) and a serial number (4). The check
// only warns: a NIK that looks wrong is still stored as typed, because the operator copies it
// from the card and the card is what counts.

#include "domain/Time.h"

#include <string_view>
#include <vector>

namespace korvila {

// The parts of a NIK that look wrong, in the order they appear in the number.
enum class NikDoubt
{
    province,        // the first two digits are no Indonesian province code
    birthDate,       // the day, month and year do not make a date
    futureBirthDate, // the birth date lies after today
    serial           // the last four digits are 0000
};

// The doubts about `nik` (exactly 16 ASCII digits, as normalizeNik gives it; anything else has
// no doubts here, its form is checked elsewhere). A two-digit year up to this year's two digits
// reads as this century, a higher one as the last, so a date later this year is in the future.
std::vector<NikDoubt> nikDoubts(std::string_view nik, Day today);

} // namespace korvila
