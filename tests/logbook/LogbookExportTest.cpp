/*
 * Checks the export functions: how csvCell quotes and neutralises formulas, the orders CSV layout,
 * and its failure on a unit with a missing schedule. It also covers NIK text written as stored,
 * the ledger JSON wrapper and its read-back through LedgerCodec, and the print identity's JSON
 * form and what fromJson refuses. On generated ledgers, it checks that both exports cover every
 * unit. split cuts the CSV into lines so each row is compared whole.
 */
#include "logbook/LogbookExport.h"

#include "LogbookFixtures.h"
#include "domain/LedgerCodec.h"
#include "domain/RuleViolation.h"
#include "domain/testing/LedgerGenerator.h"
#include "logbook/LogbookFailure.h"
#include "logbook/PrintIdentity.h"

#include "json/Json.h"
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

const Day date = day(2026, 1, 5);

// Cuts at every separator, keeps empty pieces and always appends the text after the last one:
// "a\r\n" gives "a" and "", so callers drop the final CRLF first.
std::vector<std::string> split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t pos; (pos = text.find(separator, start)) != std::string::npos;
         start = pos + separator.size())
        out.push_back(text.substr(start, pos - start));
    out.push_back(text.substr(start));
    return out;
}

TEST(CsvCell, quotesEveryCellAndNeutralisesFormulas)
{
    struct Case
    {
        std::string value;
        bool forceText;
        std::string expected;
    };
    // Every cell is quoted, with inner quotes doubled. A value whose first character after any
    // spaces, tabs, control characters, newlines, non-breaking or ideographic spaces is =, +, - or
    // @ gets a leading apostrophe; a sign further in, as in "a=b" or "x -", is left alone.
    // forceText, used for NIK, adds the apostrophe but leaves an empty value empty.
    const std::vector<Case> cases = {
        {"", false, "\"\""},
        {"", true, "\"\""}, // an empty NIK stays empty
        {"Siti", false, "\"Siti\""},
        {"320123 456789 0123", true, "\"'320123 456789 0123\""},
        {"NIK", false, "\"NIK\""},
        {"=1+2", false, "\"'=1+2\""},
        {"+62", false, "\"'+62\""},
        {"@SUM(A1)", false, "\"'@SUM(A1)\""},
        {"-5", false, "\"'-5\""},
        {" \t=cmd", false, "\"' \t=cmd\""},
        {std::string("\x01") + "\n+x", false, std::string("\"'\x01\n+x\"")},
        {"\xC2\xA0\xE3\x80\x80=x", false, "\"'\xC2\xA0\xE3\x80\x80=x\""}, // NBSP and ideographic space
        {"a=b", false, "\"a=b\""},
        {"x -", false, "\"x -\""},
        {"Ani \"Kecil\"", false, "\"Ani \"\"Kecil\"\"\""},
        {"=\"", false, "\"'=\"\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvCell(c.value, c.forceText), c.expected) << c.value;
}

TEST(OrdersCsv, listsEveryUnitWithItsSchedulesFlagsAndHistory)
{
    const Day d2 = day(2026, 1, 12), d3 = day(2026, 1, 19);
    const ScheduleTransfer first("s1", "s2", at(date, 5), TransferKind::carry);
    const ScheduleTransfer second("s2", "s3", at(d2, 5, 0, 250), TransferKind::reschedule);
    const LedgerPtr ledger = makeLedger(
        {{"s1", date, 10}, {"s2", d2, 10}, {"s3", d3, 10}},
        {
            {.id = "u1", .name = " -siti ", .nik = "3201234567890123", .orderedAt = at(date, 1, 0, 120)},
            {.id = "u2", .name = "Ani \"Kecil\"", .orderedAt = at(date, 2), .cancelled = true},
            {.id = "u3",
             .name = "Budi",
             .nik = "3174000011112222",
             .schedule = "s3",
             .orderedAt = at(date, 3),
             .paid = true,
             .deposited = true,
             .pickedUp = true,
             .originalSchedule = "s1",
             .transfers = {first, second},
             .pickedUpAt = at(d3, 8)},
            {.id = "u4", .name = "Carried", .orderedAt = at(date, 4), .carriedOut = true},
        });
    // u1 has microseconds and gets six fraction digits, the others three. u3 carries two
    // transfers, shown with schedule dates in the history cell. u4 is carried out yet still
    // listed.
    const std::string csv = exportOrdersCsv(*ledger);
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    ASSERT_EQ(csv.substr(csv.size() - 2), "\r\n");
    // The three prefix bytes and the final CRLF are cut off, 3 + 2 = 5 characters, so split
    // returns exactly the header and the four rows.
    const auto lines = split(csv.substr(3, csv.size() - 5), "\r\n");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "\"ID pesanan\",\"Nama\",\"NIK\",\"Jadwal asal\",\"Jatah saat ini\",\"Dipesan (UTC)\","
              "\"Diambil (UTC)\",\"Jatah pengambilan\",\"Titip\",\"Lunas\",\"Diambil\",\"Dibatalkan\","
              "\"Carry\",\"Histori perpindahan\"");
    // The name is trimmed and upper-cased, and the leading "-" is then neutralised; the NIK is
    // grouped as 6, 6 and 4 digits and forced to text.
    EXPECT_EQ(lines[1], "\"u1\",\"'-SITI\",\"'320123 456789 0123\",\"2026-01-05\",\"2026-01-05\","
                        "\"2026-01-05T01:00:00.000120Z\",\"\",\"\",\"Tidak\",\"Tidak\",\"Tidak\",\"Tidak\","
                        "\"Tidak\",\"[]\"");
    EXPECT_EQ(lines[2],
              "\"u2\",\"ANI \"\"KECIL\"\"\",\"\",\"2026-01-05\",\"2026-01-05\",\"2026-01-05T02:00:00.000Z\","
              "\"\",\"\",\"Tidak\",\"Tidak\",\"Tidak\",\"Ya\",\"Tidak\",\"[]\"");
    // u3's original schedule s1 and current schedule s3 appear as their dates, and its pickup time
    // and pickup date fill the columns left empty for other units. The transfer history is a JSON
    // array whose quotes are doubled inside the cell.
    EXPECT_EQ(lines[3],
              "\"u3\",\"BUDI\",\"'317400 001111 2222\",\"2026-01-05\",\"2026-01-19\","
              "\"2026-01-05T03:00:00.000Z\",\"2026-01-19T08:00:00.000Z\",\"2026-01-19\",\"Ya\",\"Ya\","
              "\"Ya\",\"Tidak\",\"Ya\",\"[{\"\"dari\"\":\"\"2026-01-05\"\",\"\"ke\"\":\"\"2026-01-12\"\","
              "\"\"waktu_utc\"\":\"\"2026-01-05T05:00:00.000Z\"\",\"\"jenis\"\":\"\"carry\"\"},"
              "{\"\"dari\"\":\"\"2026-01-12\"\",\"\"ke\"\":\"\"2026-01-19\"\",\"\"waktu_utc\"\":"
              "\"\"2026-01-12T05:00:00.000250Z\"\",\"\"jenis\"\":\"\"reschedule\"\"}]\"");
    EXPECT_EQ(lines[4].substr(0, 15), "\"u4\",\"CARRIED\",");
}

TEST(OrdersCsv, failsWholeOnAMissingSchedule)
{
    const LedgerPtr missing = makeLedger({{"s1", date, 10}}, {{.id = "u1", .name = "A", .schedule = "gone"}});
    // A unit pointing at an unknown schedule makes the whole export throw SCHEDULE_NOT_FOUND
    // instead of returning partial text.
    try {
        exportOrdersCsv(*missing);
        FAIL() << "no failure";
    } catch (const RuleViolation& e) {
        EXPECT_EQ(e.code(), "SCHEDULE_NOT_FOUND");
    }
}

TEST(OrdersCsv, writesAStoredNikThatIsNotSixteenDigitsAsStored)
{
    // The ledger reader accepts any NIK text; the export shows it instead of failing.
    const LedgerPtr ledger =
        makeLedger({{"s1", date, 10}}, {{.id = "u1", .name = "A", .nik = "12"},
                                        {.id = "u2", .name = "B", .nik = "=1+2"},
                                        {.id = "u3", .name = "C", .nik = "3201 0123 4567 8901"}});
    std::string text;
    ASSERT_NO_THROW(text = exportOrdersCsv(*ledger));
    // The short "12" is written as is behind the apostrophe; the spaces in a 16-digit NIK are
    // dropped and it is regrouped as 6, 6 and 4.
    EXPECT_NE(text.find("\"u1\",\"A\",\"'12\","), std::string::npos);
    EXPECT_NE(text.find("\"u2\",\"B\",\"'=1+2\","), std::string::npos); // still neutralised
    EXPECT_NE(text.find("\"u3\",\"C\",\"'320101 234567 8901\","), std::string::npos);
}

TEST(LedgerJson, wrapsTheLedgerDocumentAndReadsBack)
{
    const LedgerPtr ledger = makeLedger(
        {{"s1", date, 10}, {"s2", day(2026, 1, 12), 5}},
        {{.id = "u1", .name = "Siti Ñ", .nik = "3201234567890123", .orderedAt = at(date, 1), .paid = true},
         {.id = "u2", .name = "Budi", .orderedAt = at(date, 2), .cancelled = true}});
    const std::string text = exportLedgerJson(*ledger);
    // The wrapper gives format and version before the ledger and indents two spaces per level, so
    // unit fields sit at eight; non-ASCII text is not escaped.
    EXPECT_EQ(
        text.rfind("{\n  \"format\": \"korvila-owner-export\",\n  \"version\": 1,\n  \"ledger\": {\n", 0),
        0u);
    EXPECT_EQ(text.back(), '}');
    EXPECT_NE(text.find("Siti Ñ"), std::string::npos); // non-ASCII as it is
    EXPECT_NE(text.find("\n        \"id\": \"u1\",\n"), std::string::npos);

    const json::Document document = json::Document::parse(text);
    ASSERT_TRUE(document.root().hasExactKeys({"format", "version", "ledger"}));
    EXPECT_EQ(document.root().get("format").asString(), "korvila-owner-export");
    EXPECT_EQ(document.root().get("version").asInt64(), 1);
    const LedgerPtr back = LedgerCodec::fromDocument(document.root().get("ledger"));
    EXPECT_EQ(*back, *ledger);
}

TEST(PrintIdentityJson, roundTripsAndRefusesWhatIsNotAnIdentity)
{
    const PrintIdentity identity("Pangkalan \"Maju\"", "REG-1", "Jl. Ñ 1", "");
    EXPECT_EQ(identity.toJson(),
              "{\"name\":\"Pangkalan \\\"Maju\\\"\",\"registration\":\"REG-1\",\"address\":"
              "\"Jl. Ñ 1\",\"supplier\":\"\"}");
    EXPECT_EQ(PrintIdentity::fromJson(identity.toJson()), identity);
    // Keys missing from the object read as empty strings.
    EXPECT_EQ(PrintIdentity::fromJson("{\"name\":\"A\"}"), PrintIdentity("A", "", "", ""));
    // A non-object, a value of the wrong type or null, truncated text and empty text each raise
    // PRINT_SETTINGS_UNAVAILABLE; ADD_FAILURE lets the loop go on to the next input.
    for (const char* bad : {"[]", "\"x\"", "{\"name\":1}", "{\"supplier\":null}", "{", ""}) {
        try {
            PrintIdentity::fromJson(bad);
            ADD_FAILURE() << bad;
        } catch (const LogbookFailure& e) {
            EXPECT_EQ(e.code(), "PRINT_SETTINGS_UNAVAILABLE") << bad;
        }
    }
}

} // namespace

namespace {

// Generated ledgers with moves, pickups, deposits, cancellations and a stock journal: the JSON
// export reads back to the same ledger and the CSV has one 14-cell row per unit.
TEST(GeneratedLedgers, exportsReadBackAndListEveryUnit)
{
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        korvila::testing::GeneratorParams params;
        params.seed = seed;
        params.units = 400;
        // Seed 1 has no journal, seeds 2 and 3 have 200 journal entries, and only seed 3 sets a
        // delivery source fraction.
        params.journal = seed == 1 ? 0 : 200;
        params.deliverySourceFraction = seed == 3 ? 0.3 : 0.0;
        const LedgerPtr ledger = korvila::testing::generateLedger(params);
        const json::Document document = json::Document::parse(exportLedgerJson(*ledger));
        EXPECT_EQ(*LedgerCodec::fromDocument(document.root().get("ledger")), *ledger) << seed;

        const std::string csv = exportOrdersCsv(*ledger);
        const auto rows = split(csv.substr(3, csv.size() - 5), "\r\n");
        // There is one row per unit plus the header, in ledger order: row i starts with the quoted
        // id of unit i-1 and a comma.
        ASSERT_EQ(rows.size(), ledger->units().size() + 1) << seed;
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].rfind(csvCell(ledger->units()[i - 1]->id()) + ",", 0), 0u)
                << seed << " row " << i;
    }
}

} // namespace
