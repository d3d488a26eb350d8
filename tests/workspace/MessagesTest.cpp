// The shared texts: date forms, month labels, failure messages and the new-schedules input.

#include "workspace/ScheduleDialogs.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <gtest/gtest.h>
#include <limits>

namespace korvila {
namespace {

using namespace std::chrono;

// Builds an Instant from calendar fields read as UTC: sys_days counts whole days on the system
// clock and the hours and minutes are added on top. So instant(2026, 3, 7, 1, 5) is 01:05 UTC on 7
// March 2026. The WITA cases below rely on these being UTC times, not local ones.
Instant instant(int y, unsigned m, unsigned d, int hh, int mm)
{
    return Instant(sys_days(year(y) / month(m) / day(d))) + hours(hh) + minutes(mm);
}

// A batch shares one order time; its units keep the ledger's (typed) order whatever their ids.
TEST(WorkspaceOrders, SortKeepsABatchInTypedOrder)
{
    // Each unit is built from a fields struct with only id, order time and picked-up flag set;
    // everything else keeps its default, so only these three differ between the units.
    auto unit = [](const char* id, std::optional<Instant> at, bool pickedUp) {
        OrderUnit::Fields f;
        f.id = id;
        f.orderedAt = at;
        f.pickedUp = pickedUp;
        return std::make_shared<const OrderUnit>(f);
    };
    const Instant batch = instant(2026, 3, 2, 9, 0);
    // The ids are chosen so that an alphabetical tie-break would reorder the batch: its units are
    // listed f, c, b, and sorting by id would give b, c, f.
    std::vector<UnitPtr> units = {
        unit("f-typed-1", batch, false), unit("a-picked", instant(2026, 3, 1, 8, 0), true),
        unit("c-typed-2", batch, false), unit("0-none", std::nullopt, false),
        unit("b-typed-3", batch, false), unit("e-earlier", instant(2026, 3, 2, 8, 0), false),
    };
    // sortOrdered rearranges the vector in place; the ids are read back afterwards so the whole
    // order is compared in one expectation.
    orders::sortOrdered(units);
    std::vector<std::string> ids;
    for (const auto& u : units) {
        ids.push_back(u->id());
    }
    // Traced: the unit with no order time comes first, then e-earlier at 08:00 on 2 March, then
    // the three batch units at 09:00 in the order they were given (f, c, b). a-picked ends last
    // although 1 March 08:00 is the earliest time of all, so being picked up places a unit after
    // every waiting one here.
    EXPECT_EQ(ids, (std::vector<std::string>{"0-none", "e-earlier", "f-typed-1", "c-typed-2", "b-typed-3",
                                             "a-picked"}));
}

// The date reads day/month/year with neither day nor month padded: 7 March 2026 is 7/3/2026, not
// 07/03/2026.
TEST(WorkspaceMessages, ScheduleDateUsesTheCalendarFieldsWithoutPadding)
{
    struct Case
    {
        Day date;
        const char* text;
    } cases[] = {
        {year(2026) / March / day(7), "7/3/2026"},
        {year(2026) / December / day(31), "31/12/2026"},
        {year(2025) / January / day(1), "1/1/2025"},
    };
    for (const auto& c : cases) {
        // Each case compares the whole text, so a leading zero or a different separator fails it.
        EXPECT_EQ(scheduleDate(c.date), QString::fromUtf8(c.text));
    }
}

// Every date shown for a schedule id: a schedule the ledger no longer has reads "—" on every
// screen (the order details once showed "-" while the dialogs showed "—").
TEST(WorkspaceMessages, ScheduleDateOfAMissingScheduleIsADash)
{
    // A ledger with a single schedule, s7 on 7 March 2026, built through designated initializers.
    const LedgerPtr ledger = Ledger::create(
        {.currentPeriod = "2026_03",
         .schedules = {std::make_shared<const Schedule>("s7", year(2026) / March / day(7), 30)}});
    EXPECT_EQ(scheduleDateOf(*ledger, "s7"), QStringLiteral("7/3/2026"));
    // An id the ledger does not hold yields the em dash instead of an empty text or a failure.
    EXPECT_EQ(scheduleDateOf(*ledger, "gone"), QStringLiteral("—"));
}

// One reading for every count and quota field: digits only, blanks around allowed, each field's
// own range, and nothing that overflows.
TEST(WorkspaceMessages, WholeNumberTakesDigitsWithinTheFieldsRange)
{
    // The 64-bit maximum, 9223372036854775807, used as the upper bound so that only the width of
    // std::int64_t limits the last three cases.
    constexpr std::int64_t any = std::numeric_limits<std::int64_t>::max();
    // min and max are both inclusive, as the 31 and 32 pair shows; an empty value means the text
    // is refused.
    struct Case
    {
        const char* text;
        std::int64_t min, max;
        std::optional<std::int64_t> value;
    } cases[] = {
        {" 12 ", 1, maxFieldNumber, 12},
        {"0", 1, maxFieldNumber, std::nullopt}, // a quota starts at 1
        {"0", 0, maxFieldNumber, 0},            // a stock count at 0
        {"", 0, maxFieldNumber, std::nullopt},
        {"   ", 0, maxFieldNumber, std::nullopt},
        {"+5", 0, maxFieldNumber, std::nullopt}, // digits only: no sign
        {"-1", 0, maxFieldNumber, std::nullopt},
        {"1.5", 1, maxFieldNumber, std::nullopt},
        {"1 000", 0, maxFieldNumber, std::nullopt},
        {"١", 0, maxFieldNumber, std::nullopt}, // a digit of another script
        {"999999999", 1, maxFieldNumber, 999'999'999},
        {"1000000000", 1, maxFieldNumber, std::nullopt}, // beyond the field's range
        {"32", 1, 31, std::nullopt},
        {"31", 1, 31, 31},
        {"9223372036854775807", 0, any, any},
        {"9223372036854775808", 0, any, std::nullopt}, // one past 64 bits
        {"99999999999999999999", 0, any, std::nullopt},
    };
    // Traced bounds: 999999999 is accepted and 1000000000 refused under the same maxFieldNumber,
    // so maxFieldNumber is exactly 999,999,999. "0" passes only where min is 0. Streaming c.text
    // names the failing case in the report.
    for (const auto& c : cases) {
        EXPECT_EQ(wholeNumber(QString::fromUtf8(c.text), c.min, c.max), c.value) << c.text;
    }
}

// Every expected text is the UTC instant plus eight hours. 01:05 becomes 09:05 the same day, and
// 16:30 on 6 March becomes 00:30 on 7 March. 15:59 on 31 December stays in 2026 while 16:00 rolls
// to 1/1/2027. 20:00 on 28 February 2024 lands on 29 February because 2024 is a leap year. Hours
// and minutes are two digits while day and month stay unpadded, and a missing instant gets one
// fixed text.
TEST(WorkspaceMessages, EventDateIsWitaWithTheDayRollingOver)
{
    struct Case
    {
        std::optional<Instant> at;
        const char* text;
    } cases[] = {
        {instant(2026, 3, 7, 1, 5), "7/3/2026 09:05 WITA"},
        {instant(2026, 3, 6, 16, 30), "7/3/2026 00:30 WITA"},
        {instant(2026, 12, 31, 15, 59), "31/12/2026 23:59 WITA"},
        {instant(2026, 12, 31, 16, 0), "1/1/2027 00:00 WITA"},
        {instant(2024, 2, 28, 20, 0), "29/2/2024 04:00 WITA"},
        {std::nullopt, "Tidak tercatat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eventDate(c.at), QString::fromUtf8(c.text));
    }
}

// A period is read as year, underscore, month, and only a month of 1 to 12 gives a label; "2027_1"
// shows that one digit is enough. Anything else comes back unchanged instead of being refused:
// month 13 or 00, no underscore, a third part, a sign or an empty month.
TEST(WorkspaceMessages, MonthLabelOnlyForYearAndMonthOneToTwelve)
{
    const std::pair<const char*, const char*> cases[] = {
        {"2026_03", "Maret 2026"},  {"2026_12", "Desember 2026"}, {"2027_1", "Januari 2027"},
        {"2026_13", "2026_13"},     {"2026_00", "2026_00"},       {"202603", "202603"},
        {"2026_03_1", "2026_03_1"}, {"2026_+3", "2026_+3"},       {"2026_", "2026_"},
    };
    for (const auto& [period, label] : cases) {
        EXPECT_EQ(monthLabel(QString::fromUtf8(period)), QString::fromUtf8(label)) << period;
    }
}

// Codes are grouped. Pairs such as CARRY_EXCEEDS_QUOTA and TARGET_QUOTA_INSUFFICIENT, or
// DOCUMENT_TOO_LARGE and STORAGE_QUOTA_EXCEEDED, share one text. An unknown or empty code gets the
// order table's general text.
TEST(WorkspaceMessages, OrderMessagesGroupCodesAndHandCylinderCodesOn)
{
    const std::pair<const char*, const char*> cases[] = {
        {"CARRY_EXCEEDS_QUOTA", "Kuota tidak cukup. Pilih jadwal lain atau sesuaikan kuotanya."},
        {"TARGET_QUOTA_INSUFFICIENT", "Kuota tidak cukup. Pilih jadwal lain atau sesuaikan kuotanya."},
        {"REQUEST_PAYLOAD_CONFLICT",
         "Data berubah di perangkat lain. Muat ulang, lalu periksa kembali isian sebelum menyimpan."},
        {"PERIOD_NOT_LATER",
         "Tanggal jadwal tidak valid, sudah ada, atau bulannya lebih lama. Periksa kembali."},
        {"CONTEXT_MISMATCH",
         "Data belum dapat diverifikasi. Data tidak ditimpa. Periksa akun dan kunci perangkat."},
        {"INVALID_COMPRESSION",
         "Data belum dapat diverifikasi. Data tidak ditimpa. Periksa akun dan kunci perangkat."},
        {"DOCUMENT_TOO_LARGE",
         "Penyimpanan data usaha sudah penuh. Perubahan belum disimpan. Hubungi tim bantuan."},
        {"STORAGE_QUOTA_EXCEEDED",
         "Penyimpanan data usaha sudah penuh. Perubahan belum disimpan. Hubungi tim bantuan."},
        {"CYLINDER_STOCK_INSUFFICIENT",
         "Jumlah tabung tidak cukup. Periksa saldo isi dan kosong sebelum melanjutkan."},
        // Cylinder codes without a text of their own get the cylinder table's general message.
        {"CYLINDER_DEPOSIT_NOT_HELD", "Belum berhasil disimpan. Periksa koneksi dan muat ulang data."},
        // Cylinder-only codes are not order codes: the order table's general message.
        {"CYLINDER_DELIVERY_NOT_DUE",
         "Belum berhasil tersambung atau menyimpan. Periksa koneksi dan coba lagi."},
        {"CARRY_RESOLUTION_REQUIRED",
         "Belum berhasil tersambung atau menyimpan. Periksa koneksi dan coba lagi."},
        {"", "Belum berhasil tersambung atau menyimpan. Periksa koneksi dan coba lagi."},
    };
    for (const auto& [code, message] : cases) {
        EXPECT_EQ(orderMessage(code), QString::fromUtf8(message)) << code;
    }
    // The cylinder table has texts of its own. CYLINDER_DELIVERY_NOT_DUE reads one way here but
    // falls back to the order general text in orderMessage above, so the text depends on which
    // table is asked.
    EXPECT_EQ(cylinderMessage("REVISION_CONFLICT"),
              QStringLiteral("Data sudah berubah di perangkat lain. Muat ulang sebelum mencoba lagi."));
    EXPECT_EQ(cylinderMessage("CYLINDER_DELIVERY_NOT_DUE"),
              QStringLiteral("Tanggal penyaluran ini belum tiba."));
}

// parseScheduleInput reads comma-separated day numbers for the given year and month together with
// a quota. One bad part refuses the whole input rather than dropping that day. Traced: 30 fits
// April's 30 days but 31 does not, 29 fails in February 2026, and a quota of twenty nines
// overflows and is refused.
TEST(ScheduleInput, DaysWithinTheMonthAndAQuotaOfAtLeastOne)
{
    struct Case
    {
        const char* dates;
        const char* quota;
        unsigned month;
        std::vector<int> days; // empty: refused
    } cases[] = {
        {"7, 14, 21, 28", "40", 3, {7, 14, 21, 28}},
        {" 30 ", "1", 4, {30}},
        {"29", "5", 2, {}}, // 2026 is not a leap year
        {"31", "5", 4, {}}, // day 31 in a 30-day month
        {"0", "5", 3, {}},
        {"7,,14", "5", 3, {}}, // empty part between two commas
        {"7, 1a", "5", 3, {}},
        {"", "5", 3, {}},
        {"-3", "5", 3, {}},
        {"7", "0", 3, {}},
        {"7", "", 3, {}},
        {"7", "99999999999999999999", 3, {}},
    };
    for (const auto& c : cases) {
        const auto input =
            parseScheduleInput(QString::fromUtf8(c.dates), QString::fromUtf8(c.quota), 2026, c.month);
        // An empty expected list stands for refusal; otherwise the days must match in the order
        // they were typed.
        if (c.days.empty()) {
            EXPECT_FALSE(input.has_value()) << c.dates << " / " << c.quota;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences input and an empty
            // optional there would be undefined behaviour.
            ASSERT_TRUE(input.has_value()) << c.dates;
            EXPECT_EQ(input->days, c.days);
        }
    }
    // parseQuantity trims blanks and refuses 0 and decimals, just as the quota cases above do.
    EXPECT_EQ(parseQuantity(QStringLiteral(" 12 ")), 12);
    EXPECT_FALSE(parseQuantity(QStringLiteral("0")).has_value());
    EXPECT_FALSE(parseQuantity(QStringLiteral("1.5")).has_value());
}

} // namespace
} // namespace korvila
