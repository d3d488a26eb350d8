// The questions screens ask before offering a change: the delivery shown, move destinations and
// movable orders.

#include "domain/DeliveryQueries.h"

#include "RulesTestSupport.h"

namespace korvila::rulestest {
namespace {

// Keeps the ids in the given order, so the tests check order as well as membership.
std::vector<std::string> idsOf(const std::vector<SchedulePtr>& schedules)
{
    std::vector<std::string> ids;
    for (const auto& s : schedules)
        ids.push_back(s->id());
    return ids;
}

std::vector<std::string> idsOf(const std::vector<UnitPtr>& units)
{
    std::vector<std::string> ids;
    for (const auto& u : units)
        ids.push_back(u->id());
    return ids;
}

// Out of date order on purpose; s28 is closed, a02 lies in the next period.
std::vector<SchedulePtr> mixedSchedules()
{
    return {schedule("s20", march(20)), schedule("s05", march(5)), schedule("s28", march(28), 10, true),
            schedule("s12", march(12)), schedule("a02", april(2)), schedule("s12b", march(12))};
}

TEST(DeliveryQueriesTest, DeliveryToShowIsTheEarliestOpenOneFromToday)
{
    // Traced on the mixed schedules: on march(13) both deliveries on the 12th are past, so s20
    // shows. On march(21) only closed s28 is left in March, so the April one shows.
    const LedgerPtr ledger = marchLedger({}, mixedSchedules());
    struct Case
    {
        const char* name;
        Day today;
        std::string shown;
    } cases[] = {
        {"before every delivery", march(1), "s05"},
        {"on a delivery day", march(12), "s12"},
        {"between deliveries", march(13), "s20"},
        {"only a closed one left this month", march(21), "a02"},
        {"after every delivery: the latest", april(3), "a02"},
    };
    // On april(3) no delivery lies ahead, yet a02 comes back as the latest rather than null.
    for (const Case& c : cases) {
        const SchedulePtr shown = deliveryToShow(*ledger, c.today);
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(shown->id(), c.shown) << c.name;
    }
    // A ledger with no schedules gives null rather than throwing.
    EXPECT_EQ(deliveryToShow(*Ledger::create({.currentPeriod = "2025_03"}), march(1)), nullptr)
        << "no schedules at all";
    // Sorted by date, with the two deliveries on the 12th coming out as s12 and then s12b.
    EXPECT_EQ(idsOf(schedulesByDate(*ledger)),
              (std::vector<std::string>{"s05", "s12", "s12b", "s20", "s28", "a02"}));
}

TEST(DeliveryQueriesTest, TakesOrdersOnlyOpenCurrentDeliveriesFromToday)
{
    const LedgerPtr ledger = marchLedger({}, mixedSchedules());
    struct Case
    {
        const char* id;
        bool takes;
    } cases[] = {{"s05", false}, {"s12", true}, {"s20", true}, {"s28", false}, {"a02", false}};
    for (const Case& c : cases)
        EXPECT_EQ(takesOrders(*ledger, *ledger->findSchedule(c.id), march(12)), c.takes) << c.id;
}

TEST(DeliveryQueriesTest, MoveDestinationsAreOpenFromTodayAndOptionallyLater)
{
    const LedgerPtr ledger = marchLedger({}, mixedSchedules());
    using Ids = std::vector<std::string>;
    struct Case
    {
        const char* name;
        std::string from;
        bool laterOnly;
        Ids expected;
    } cases[] = {
        {"later than the 12th", "s12", true, {"s20", "a02"}},
        {"same day is not later", "s12b", true, {"s20", "a02"}},
        {"any other from the 12th", "s12", false, {"s12b", "s20", "a02"}},
        {"from a past delivery", "s05", true, {"s12", "s12b", "s20", "a02"}},
        {"from the last delivery", "a02", true, {}},
        {"unknown source limits nothing", "nope", true, {"s12", "s12b", "s20", "a02"}},
    };
    // The source never lists itself, and closed s28 never appears. With laterOnly, a destination
    // must fall strictly after the source's date, so s12 and s12b exclude each other. Today still
    // bounds the list from a past source such as s05.
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(moveDestinations(*ledger, march(12), c.from, c.laterOnly)), c.expected) << c.name;
}

TEST(DeliveryQueriesTest, MovableUnitsAreTheWaitingOnesOfTheSchedule)
{
    // Only w1 and w2 stay movable: the picked-up, cancelled and carried-out units on s20 count as
    // settled, and other sits on s25.
    auto picked = unitFields("picked", "s20");
    picked.pickedUp = picked.paid = true;
    picked.pickedUpAt = orderTime;
    auto cancelled = unitFields("cancelled", "s20");
    cancelled.cancelled = true;
    auto carried = unitFields("carried", "s20");
    carried.carriedOut = true;
    const LedgerPtr ledger = marchLedger({unit("w1", "s20"), unit(picked), unit(cancelled), unit(carried),
                                          unit("other", "s25"), unit("w2", "s20")});
    EXPECT_EQ(idsOf(movableUnits(*ledger, "s20")), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_TRUE(anyMovable(*ledger, "s20"));
    // A schedule with no units gives an empty list and anyMovable false.
    EXPECT_TRUE(movableUnits(*ledger, "s12").empty());
    EXPECT_FALSE(anyMovable(*ledger, "s12"));

    // The schedule has units here, but none of them can move, so anyMovable is false.
    const LedgerPtr settled = marchLedger({unit(picked), unit(cancelled), unit(carried)});
    EXPECT_FALSE(anyMovable(*settled, "s20"));
}

} // namespace
} // namespace korvila::rulestest
