/*
 * Tests NIK handling: normalizeNik drops every blank and returns the sixteen ASCII digits, gives
 * none for missing or blank text, and throws a RuleViolation with code INVALID_NIK for anything
 * else, while formattedNik groups a valid NIK as six, six and four digits and returns any other
 * stored text unchanged without throwing.
 */
#include "domain/Nik.h"
#include "domain/RuleViolation.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace korvila {
namespace {

// Turns the outcome of normalizeNik into one string so table cases compare a single value: the
// violation's code, or "OK" when the call returns; only RuleViolation is caught, so any other
// exception escapes and fails the test.
std::string codeOf(const std::optional<std::string>& text)
{
    try {
        normalizeNik(text);
    } catch (const RuleViolation& e) {
        return e.code();
    }
    return "OK";
}

TEST(Nik, NormalizeKeepsSixteenDigitsAndDropsEveryBlank)
{
    // Blanks inside and around the digits, tab included, are all removed, leaving exactly the
    // sixteen digits in their order.
    EXPECT_EQ(normalizeNik(std::string(" 3201 0123\t4567 8901 ")), "3201012345678901");
    // A no-break space pasted from a document counts as white space too.
    EXPECT_EQ(normalizeNik(std::string("320101\xC2\xA0"
                                       "2345678901")),
              "3201012345678901");
    EXPECT_EQ(normalizeNik(std::string("3201012345678901")), "3201012345678901");
}

TEST(Nik, NormalizeGivesNoneForMissingOrBlankText)
{
    EXPECT_EQ(normalizeNik(std::nullopt), std::nullopt);
    // Empty and all-blank text count as absent, not as a malformed NIK.
    EXPECT_EQ(normalizeNik(std::string()), std::nullopt);
    EXPECT_EQ(normalizeNik(std::string(" \t\n")), std::nullopt);
}

TEST(Nik, NormalizeRefusesAnythingButSixteenAsciiDigits)
{
    // Fifteen and seventeen digits, a letter, dashes, a non-ASCII digit and a leading sign must
    // each throw rather than be trimmed or coerced.
    for (const char* bad : {"320101234567890", "32010123456789012", "320101234567890A", "3201-0123-4567-8901",
                            "\xD9\xA3"
                            "201012345678901", // an Arabic-Indic digit is not an ASCII digit
                            "+3201012345678901"}) {
        EXPECT_EQ(codeOf(std::string(bad)), "INVALID_NIK") << bad;
    }
}

TEST(Nik, FormattedShowsSixSixFourDigits)
{
    // Blanks go first, then "3201012345678901" splits 6/6/4 into "320101 234567 8901".
    EXPECT_EQ(formattedNik(std::string("3201 0123 4567 8901")), "320101 234567 8901");
    EXPECT_EQ(formattedNik(std::nullopt), "");
    EXPECT_EQ(formattedNik(std::string("  ")), "");
}

TEST(Nik, FormattedShowsAStoredNikThatIsNotSixteenDigitsAsStored)
{
    // The ledger reader accepts any NIK text; showing it must never fail.
    for (const char* stored :
         {"12345", "32010123456789012", "3201-0123-4567-8901", "320101234567890A", " 12 34 ", "NIK BELUM ADA",
          "\xD9\xA3"
          "201012345678901"}) {
        std::string shown;
        EXPECT_NO_THROW(shown = formattedNik(std::string(stored))) << stored;
        // The shown text equals the stored text byte for byte, blanks included, not a normalized
        // form.
        EXPECT_EQ(shown, stored);
    }
}

} // namespace
} // namespace korvila
