/*
 * Provides the EXPECT_CODE macro and two fixture builders shared by the model, journal and codec
 * tests. at turns canonical instant text into an Instant. It throws std::invalid_argument when
 * parseInstant refuses the text, so a mistyped fixture fails loudly instead of yielding an empty
 * optional. day builds a calendar day from year, month and day numbers.
 */
#pragma once
// Small helpers of the model, journal and codec tests.
#include "domain/RuleViolation.h"
#include "domain/Time.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

// Expects `expr` to throw RuleViolation with exactly `code`.
#define EXPECT_CODE(expr, expected)                                                                          \
    do {                                                                                                     \
        try {                                                                                                \
            (void)(expr);                                                                                    \
            ADD_FAILURE() << "no RuleViolation, expected " << (expected);                                    \
        } catch (const ::korvila::RuleViolation& e) {                                                        \
            EXPECT_EQ(e.code(), (expected));                                                                 \
        }                                                                                                    \
    } while (0)

namespace korvila::test {

inline Instant at(std::string_view text)
{
    auto t = parseInstant(text);
    if (!t)
        throw std::invalid_argument(std::string(text));
    return *t;
}

inline Day day(int y, unsigned m, unsigned d)
{
    // The chrono year/month/day form is converted to Day; the day number is passed as a plain
    // unsigned, and the month is wrapped in std::chrono::month.
    return Day(std::chrono::year(y) / std::chrono::month(m) / d);
}

} // namespace korvila::test
