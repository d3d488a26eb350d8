// The operator's aids around a NIK: the plausibility check and the per-person order counts.
// Every NIK here is made up.

#include "RulesTestSupport.h"
#include "domain/NikCheck.h"
#include "domain/NikOrderCounts.h"

namespace korvila::rulestest {
namespace {

using D = NikDoubt;

TEST(NikDoubts, SaysWhichPartLooksWrong)
{
    const Day today = Day(std::chrono::year(2026) / 12 / 17);
    const struct
    {
        const char* nik;
        std::vector<NikDoubt> doubts;
    } cases[] = {
        {"3201011203950007", {}},                                     // man born 12-03-1995
        {"3201015203950007", {}},                                     // woman: day 12 + 40
        {"9601010101260001", {}},                                     // a newer Papua province code
        {"1101012902000001", {}},                                     // 29-02-2000, a leap year
        {"1101011712260001", {}},                                     // born today
        {"1101011812260001", {D::futureBirthDate}},                   // tomorrow: later this year
        {"1101011812270001", {}},                                     // year 27 reads as 1927
        {"0001011203950007", {D::province}},                          // 00 is no province
        {"2001011203950007", {D::province}},                          // 20 is no province
        {"9901011203950007", {D::province}},                          // 99 is no province
        {"3201013202950007", {D::birthDate}},                         // 32 February
        {"3201012902010007", {D::birthDate}},                         // 29-02-2001, no leap year
        {"3201010013950007", {D::birthDate}},                         // day 00, month 13
        {"3201014003950007", {D::birthDate}},                         // day 40: neither man nor woman
        {"3201017203950007", {D::birthDate}},                         // day 72: a woman's 32nd
        {"3201011203950000", {D::serial}},                            // serial 0000
        {"9900003213260000", {D::province, D::birthDate, D::serial}}, // all wrong at once
    };
    for (const auto& c : cases)
        EXPECT_EQ(nikDoubts(c.nik, today), c.doubts) << c.nik;
    // Not a NIK's form: no doubts here (the form is checked by normalizeNik).
    EXPECT_TRUE(nikDoubts("32010112039500", today).empty());
    EXPECT_TRUE(nikDoubts("320101120395000x", today).empty());
}

class NikCountTest : public RulesTest
{
};

TEST_F(NikCountTest, CountsBookedUnitsOfTheMonthAndTheDelivery)
{
    const std::string nik = "3201012345678901"; // BUDI's, in marchLedger
    auto f = [&](std::string id, std::string schedule) {
        auto u = unitFields(std::move(id), std::move(schedule));
        u.nik = nik;
        return u;
    };
    auto cancelled = f("cancelled", "s12");
    cancelled.cancelled = true;
    auto carried = f("carried", "s05");
    carried.carriedOut = true;
    auto other = unitFields("other", "s12");
    other.customerId = "c-burhan";
    other.nik = "3201019999999999";
    auto noNik = unitFields("no-nik", "s20"); // BUDI's unit saved without NIK
    auto febUnit = f("feb", "f20");
    const LedgerPtr ledger =
        marchLedger({unit(f("a", "s12")), unit(f("b", "s12")), unit(f("c", "s20")), unit(cancelled),
                     unit(carried), unit(other), unit(noNik), unit(febUnit)},
                    {schedule("f20", Day(std::chrono::year(2025) / 2 / 20)), schedule("s05", march(5)),
                     schedule("s12", march(12)), schedule("s20", march(20))});

    EXPECT_EQ(nikOrderCount(*ledger, nik, std::nullopt, "s12"), (NikOrderCount{3, 2}));
    EXPECT_EQ(nikOrderCount(*ledger, nik, std::string("c-budi"), "s12"), (NikOrderCount{4, 2}));
    EXPECT_EQ(nikOrderCount(*ledger, std::nullopt, std::string("c-budi"), "s20"), (NikOrderCount{4, 2}));
    EXPECT_EQ(nikOrderCount(*ledger, nik, std::nullopt, "s12", std::string("a")), (NikOrderCount{2, 1}));
    EXPECT_EQ(nikOrderCount(*ledger, std::string(), std::nullopt, "s12"), (NikOrderCount{0, 0}));
    EXPECT_EQ(nikOrderCount(*ledger, std::string("3201010000000001"), std::nullopt, "s12"),
              (NikOrderCount{0, 0}));

    const NikOrderCount three{3, 2};
    EXPECT_FALSE(overMonthlyLimit(std::nullopt, three, 5));
    EXPECT_FALSE(overMonthlyLimit(0, three, 5));
    EXPECT_FALSE(overMonthlyLimit(4, three, 1));
    EXPECT_TRUE(overMonthlyLimit(4, three, 2));
    EXPECT_FALSE(overMonthlyLimit(2, three, 0)); // nothing added: the warning is for new orders
}

} // namespace
} // namespace korvila::rulestest
