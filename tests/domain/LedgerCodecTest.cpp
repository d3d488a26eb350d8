// The ledger document: every check of the reader, documents of every version, hostile text,
// and the round trip of generated ledgers.
#include "domain/LedgerCodec.h"

#include "ModelTestSupport.h"
#include "domain/testing/LedgerGenerator.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace korvila {
namespace {

// A small version-4 document in the writer's own key order and form.
const std::string cylinders =
    R"("cylinders":[{"id":"m1","at":"2025-03-01T00:00:00.000Z","kind":"opening","reason":"Saldo awal tabung",)"
    R"("ownFull":10,"ownEmpty":5,"customerFull":0,"customerEmpty":1,"assets":15,"scheduleId":null,"claims":{"u1":false}},)"
    R"({"id":"m2","at":"2025-03-07T03:00:00.000Z","kind":"pickup","reason":"Pengambilan pesanan","ownFull":-1,)"
    R"("ownEmpty":1,"customerFull":0,"customerEmpty":0,"assets":0,"scheduleId":null,"claims":{}}],)";
// Appended only inside the second schedule's object and edited as a whole by several cases.
// Version 3 and version 4 documents carry it.
const std::string sources = R"(,"deliverySourceIds":["s1"])";
// Unit fields that version 1 lacks. The open unit has no pickup allocation and one reschedule from
// s1 to s2, ending where it is booked. The transfer instant carries microseconds.
const std::string u1Tail =
    R"(,"pickupAllocationScheduleId":null,"transfers":[{"from":"s1","to":"s2","at":"2025-03-02T00:00:00.000123Z","kind":"reschedule"}])";
// The picked-up unit is allocated to s1, the schedule it was picked up on, and has no transfers.
const std::string u2Tail = R"(,"pickupAllocationScheduleId":"s1","transfers":[])";

// The flags are independent of the schema number, so mismatched documents can be built as well.
// Traced by the tests: version 4 needs all three parts, version 3 the sources and unit tails,
// version 2 only the unit tails, and version 1 none.
std::string document(int schema, bool withCylinders, bool withSources, bool withUnitTail)
{
    return R"({"schema":)" + std::to_string(schema) + "," + (withCylinders ? cylinders : "") +
           R"("revision":3,"defaultQuota":30,"currentPeriod":"2025_03",)"
           R"("customers":[{"id":"c1","name":"Siti","nik":null},{"id":"c2","name":"Budi","nik":"3171012345678901"}],)"
           R"("schedules":[{"id":"s1","date":"2025-03-07","quota":5,"closed":true},)"
           R"({"id":"s2","date":"2025-03-10","quota":5,"closed":false)" +
           (withSources ? sources : "") +
           R"(}],"units":[{"id":"u1","customerId":"c1","customerName":"Siti","displayName":"Siti","scheduleId":"s2",)"
           R"("originalScheduleId":"s1","batchId":"b1","nik":null,"paid":false,"deposited":true,"pickedUp":false,)"
           R"("cancelled":false,"carriedOut":false,"originId":null,"carriedToId":null,"revision":2,)"
           R"("orderedAt":"2025-03-01T01:00:00.000Z","pickedUpAt":null)" +
           (withUnitTail ? u1Tail : "") +
           R"(},{"id":"u2","customerId":"c2","customerName":"Budi","displayName":"Budi 1","scheduleId":"s1",)"
           R"("originalScheduleId":"s1","batchId":"b2","nik":"3171012345678901","paid":true,"deposited":false,)"
           R"("pickedUp":true,"cancelled":false,"carriedOut":false,"originId":null,"carriedToId":null,"revision":1,)"
           R"("orderedAt":"2025-03-01T02:00:00.000Z","pickedUpAt":"2025-03-07T03:00:00.000Z")" +
           (withUnitTail ? u2Tail : "") + "}]}";
}

// The reference version-4 document; every faulty variant below is one or two textual edits of it.
const std::string base = document(4, true, true, true);

// The text with `from` (which must occur exactly once) replaced.
std::string edit(const std::string& text, const std::string& from, const std::string& to)
{
    // A pattern that also matched somewhere else would silently change the wrong field, so a
    // second match throws instead of editing.
    const auto pos = text.find(from);
    if (pos == std::string::npos || text.find(from, pos + 1) != std::string::npos)
        throw std::invalid_argument("not exactly once: " + from);
    return text.substr(0, pos) + to + text.substr(pos + from.size());
}

// Turns a read into the code of the RuleViolation it throws, or "accepted". Any other exception
// escapes and fails the test.
std::string readCode(std::string_view text)
{
    try {
        LedgerCodec::fromDocument(text);
    } catch (const RuleViolation& e) {
        return e.code();
    }
    return "accepted";
}

TEST(LedgerCodec, ReadsTheSmallDocumentAndWritesItBackByteForByte)
{
    const auto l = LedgerCodec::fromDocument(base);
    EXPECT_EQ(l->revision(), 3);
    EXPECT_EQ(l->currentPeriod(), "2025_03");
    ASSERT_EQ(l->units().size(), 2u);
    const OrderUnit& u1 = *l->units()[0];
    // The transfer keeps its microseconds, which are finer than the milliseconds of the other
    // instants.
    EXPECT_EQ(u1.transfers().at(0).at(), test::at("2025-03-02T00:00:00.000123Z"));
    EXPECT_EQ(u1.transfers().at(0).kind(), TransferKind::reschedule);
    EXPECT_EQ(l->schedules()[1]->deliverySourceIds(), std::vector<std::string>{"s1"});
    EXPECT_EQ(l->schedules()[0]->date(), test::day(2025, 3, 7));
    ASSERT_TRUE(l->inventory());
    // The opening's 10 full cylinders plus the pickup's -1 give 9, so the balance is the journal
    // replayed.
    EXPECT_EQ(l->inventory()->balance().ownFull(), 9);
    EXPECT_EQ(l->inventory()->balance().claim("u1"), false);
    // Byte equality shows that the writer's key order and number form match the sample exactly.
    EXPECT_EQ(LedgerCodec::toDocument(*l), base);

    // Embedded in a pretty writer it is the same document.
    json::Writer pretty(json::Writer::Style::pretty);
    LedgerCodec::toDocument(*l, pretty);
    // The pretty text differs from the compact one, yet reads back to an equal ledger.
    EXPECT_NE(pretty.text(), base);
    EXPECT_EQ(*LedgerCodec::fromDocument(pretty.text()), *l);
}

TEST(LedgerCodec, ReadsEveryVersion)
{
    const std::string v3 = document(3, false, true, true);
    const std::string v2 = document(2, false, false, true);
    const std::string v1 = document(1, false, false, false);
    for (const auto& text : {v1, v2, v3, base})
        EXPECT_EQ(readCode(text), "accepted") << text;

    const auto one = LedgerCodec::fromDocument(v1);
    // Parts a version-1 document lacks read as no transfers, no allocation and no inventory.
    EXPECT_TRUE(one->units()[0]->transfers().empty());
    EXPECT_FALSE(one->units()[1]->pickupAllocationScheduleId());
    EXPECT_FALSE(one->inventory());
    // Older documents are written in the lowest version that holds them.
    EXPECT_EQ(LedgerCodec::toDocument(*one).substr(0, 11), R"({"schema":2)");
    // Documents of version 2 and version 3 come back unchanged, since each is already the lowest
    // version its contents need.
    EXPECT_EQ(LedgerCodec::toDocument(*LedgerCodec::fromDocument(v3)), v3);
    EXPECT_EQ(LedgerCodec::toDocument(*LedgerCodec::fromDocument(v2)), v2);
    // In version 3, a null source list means no sources, so this gives the same ledger as the
    // version-2 text.
    EXPECT_EQ(*LedgerCodec::fromDocument(edit(v3, sources, R"(,"deliverySourceIds":null)")),
              *LedgerCodec::fromDocument(v2));

    struct Case
    {
        const char* name;
        std::string text;
        std::string_view code;
    };
    // Each version must hold exactly its own parts. A missing part is refused, and so is an extra
    // one, even null sources in version 2.
    const Case cases[] = {
        {"v1 with allocation and transfers", document(1, false, false, true), codes::INVALID_LEDGER_DOCUMENT},
        {"v2 without them", document(2, false, false, false), codes::INVALID_LEDGER_DOCUMENT},
        {"v2 with sources", document(2, false, true, true), codes::INVALID_LEDGER_DOCUMENT},
        {"v2 with null sources",
         edit(document(2, false, true, true), sources, R"(,"deliverySourceIds":null)"),
         codes::INVALID_LEDGER_DOCUMENT},
        {"v3 with cylinders", document(3, true, true, true), codes::INVALID_LEDGER_DOCUMENT},
        {"v4 without cylinders", document(4, false, true, true), codes::INVALID_LEDGER_DOCUMENT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readCode(c.text), c.code) << c.name;
}

TEST(LedgerCodec, RefusesEveryFaultWithItsCode)
{
    // Schema faults get their own code, and every other malformed part gets the generic one. The
    // journal's history and stock faults have codes of their own.
    constexpr std::string_view invalid = codes::INVALID_LEDGER_DOCUMENT;
    constexpr std::string_view unsupported = codes::UNSUPPORTED_LEDGER_SCHEMA;
    const std::string u1 = R"("id":"u1","customerId":"c1")";
    const std::string u2Times =
        R"("orderedAt":"2025-03-01T02:00:00.000Z","pickedUpAt":"2025-03-07T03:00:00.000Z")";
    const std::string transfer =
        R"({"from":"s1","to":"s2","at":"2025-03-02T00:00:00.000123Z","kind":"reschedule"})";
    const std::string opening = R"("ownFull":10,"ownEmpty":5)";
    struct Case
    {
        const char* name;
        std::string from, to;
        std::string_view code;
    };
    // "schema decides first" shows the version is checked before any key: schema 5 with an unknown
    // key still reports unsupported. The version must be the integer 4 exactly, not text or 4.0.
    const Case cases[] = {
        // Version.
        {"schema 5", R"("schema":4)", R"("schema":5)", unsupported},
        {"schema 0", R"("schema":4)", R"("schema":0)", unsupported},
        {"schema text", R"("schema":4)", R"("schema":"4")", unsupported},
        {"schema float", R"("schema":4)", R"("schema":4.0)", unsupported},
        {"schema missing", R"("schema":4,)", "", unsupported},
        {"schema decides first", R"("schema":4)", R"("schema":5,"extra":1)", unsupported},
        // Top level.
        {"extra key", R"("revision":3)", R"("revision":3,"extra":1)", invalid},
        {"repeated key", R"("revision":3)", R"("revision":3,"revision":3)", invalid},
        {"revision 0", R"("revision":3)", R"("revision":0)", "accepted"},
        {"revision -1", R"("revision":3)", R"("revision":-1)", invalid},
        {"revision 2^53-1", R"("revision":3)", R"("revision":9007199254740991)", "accepted"},
        {"revision 2^53", R"("revision":3)", R"("revision":9007199254740992)", invalid},
        {"revision 2^64", R"("revision":3)", R"("revision":18446744073709551616)", invalid},
        {"revision as float", R"("revision":3)", R"("revision":3.0)", invalid},
        {"revision with exponent", R"("revision":3)", R"("revision":3e0)", invalid},
        {"revision text", R"("revision":3)", R"("revision":"3")", invalid},
        {"default quota 0", R"("defaultQuota":30)", R"("defaultQuota":0)", invalid},
        {"period month 13", R"("2025_03")", R"("2025_13")", invalid},
        {"period padded", R"("2025_03")", R"(" 2025_03")", invalid},
        {"period null", R"("2025_03")", "null", invalid},
        {"customers not a list", R"("customers":[)", R"("customers":{"a":[)", invalid},
        // Customers and schedules.
        {"blank nik", R"("name":"Siti","nik":null)", R"("name":"Siti","nik":"   ")", invalid},
        {"blank name", R"("name":"Siti")", R"("name":" ")", invalid},
        {"empty customer id", R"({"id":"c1")", R"({"id":"")", invalid},
        {"customer extra key", R"("name":"Siti","nik":null)", R"("name":"Siti","nik":null,"x":1)", invalid},
        {"customer key twice", R"("name":"Siti","nik":null)", R"("name":"Siti","name":"Siti")", invalid},
        {"quota 0", R"("date":"2025-03-07","quota":5)", R"("date":"2025-03-07","quota":0)", invalid},
        {"closed as number", R"("closed":true)", R"("closed":1)", invalid},
        {"date 30 February", R"("2025-03-07")", R"("2025-02-30")", invalid},
        {"date as instant", R"("2025-03-07")", R"("2025-03-07T00:00:00.000Z")", invalid},
        {"sources cycle", R"("closed":true})", R"("closed":true,"deliverySourceIds":["s2"]})", invalid},
        {"source itself", sources, R"(,"deliverySourceIds":["s2"])", invalid},
        {"source unknown", sources, R"(,"deliverySourceIds":["s9"])", invalid},
        {"source twice", sources, R"(,"deliverySourceIds":["s1","s1"])", invalid},
        {"source not text", sources, R"(,"deliverySourceIds":[1])", invalid},
        {"sources empty list", sources, R"(,"deliverySourceIds":[])", "accepted"},
        {"duplicate customer", R"({"id":"c2","name":"Budi")", R"({"id":"c1","name":"Budi")", invalid},
        {"duplicate schedule", R"({"id":"s2","date")", R"({"id":"s1","date")", invalid},
        {"duplicate unit", R"({"id":"u2",)", R"({"id":"u1",)", invalid},
        // Units.
        {"unknown customer", u1, R"("id":"u1","customerId":"c9")", invalid},
        {"unknown schedule", R"("scheduleId":"s2")", R"("scheduleId":"s9")", invalid},
        {"unknown original", R"("originalScheduleId":"s1","batchId":"b1")",
         R"("originalScheduleId":"s9","batchId":"b1")", invalid},
        {"origin unit unknown", R"("originId":null,"carriedToId":null,"revision":2)",
         R"("originId":"u9","carriedToId":null,"revision":2)", invalid},
        {"carried to a known unit", R"("originId":null,"carriedToId":null,"revision":2)",
         R"("originId":null,"carriedToId":"u2","revision":2)", "accepted"},
        {"unit revision 0", R"("revision":2)", R"("revision":0)", invalid},
        {"allocation on open unit", u1Tail, edit(u1Tail, "null", R"("s2")"), invalid},
        {"allocation elsewhere", R"("pickupAllocationScheduleId":"s1")",
         R"("pickupAllocationScheduleId":"s2")", invalid},
        {"picked up unpaid", R"("paid":true)", R"("paid":false)", invalid},
        {"pickup time on open unit", R"(:00.000Z","pickedUpAt":null)",
         R"(:00.000Z","pickedUpAt":"2025-03-05T00:00:00.000Z")", invalid},
        {"picked up before ordered", u2Times,
         R"("orderedAt":"2025-03-08T02:00:00.000Z","pickedUpAt":"2025-03-07T03:00:00.000Z")", invalid},
        {"picked up when ordered", u2Times,
         R"("orderedAt":"2025-03-07T03:00:00.000Z","pickedUpAt":"2025-03-07T03:00:00.000Z")", "accepted"},
        {"transfer from unknown", R"("from":"s1")", R"("from":"s9")", invalid},
        {"transfer to itself", R"("from":"s1","to":"s2")", R"("from":"s2","to":"s2")", invalid},
        {"transfer chain broken", transfer, transfer + "," + transfer, invalid},
        {"transfer back in time", transfer,
         transfer + R"(,{"from":"s2","to":"s1","at":"2025-03-02T00:00:00.000122Z","kind":"carry"})", invalid},
        {"transfers chained", transfer + "]",
         transfer + R"(,{"from":"s2","to":"s1","at":"2025-03-02T00:00:00.000123Z","kind":"carry"}])",
         invalid}, // open unit booked on s2 but the last transfer ends on s1
        {"transfer before order", R"(00.000123Z")", R"(2025-03-01T00:59:59.999Z")", invalid},
        {"transfer kind unknown", R"("kind":"reschedule")", R"("kind":"Reschedule")", invalid},
        {"transfer time null", R"("at":"2025-03-02T00:00:00.000123Z")", R"("at":null)", invalid},
        {"transfer extra key", R"("kind":"reschedule")", R"("kind":"reschedule","x":null)", invalid},
        {"carry picked up without allocation", u2Tail,
         R"(,"pickupAllocationScheduleId":null,"transfers":[{"from":"s2","to":"s1","at":"2025-03-05T00:00:00.000Z","kind":"carry"}])",
         invalid},
        {"carry picked up with allocation", u2Tail,
         R"(,"pickupAllocationScheduleId":"s1","transfers":[{"from":"s2","to":"s1","at":"2025-03-05T00:00:00.000Z","kind":"carry"}])",
         "accepted"},
        {"transfer after pickup", u2Tail,
         R"(,"pickupAllocationScheduleId":"s1","transfers":[{"from":"s2","to":"s1","at":"2025-03-07T03:00:00.001Z","kind":"carry"}])",
         invalid},
        // Instants.
        {"instant without milliseconds", R"("2025-03-01T01:00:00.000Z")", R"("2025-03-01T01:00:00Z")",
         invalid},
        {"instant with offset", R"("2025-03-01T01:00:00.000Z")", R"("2025-03-01T09:00:00.000+08:00")",
         invalid},
        {"instant lower-case z", R"("2025-03-01T01:00:00.000Z")", R"("2025-03-01T01:00:00.000z")", invalid},
        {"instant as number", R"("2025-03-01T01:00:00.000Z")", "1740790800000", invalid},
        // Journal.
        {"claim of unknown unit", R"({"u1":false})", R"({"u9":false})", invalid},
        {"claim not a bool", R"({"u1":false})", R"({"u1":0})", invalid},
        {"claim key twice", R"({"u1":false})", R"({"u1":false,"u1":false})", invalid},
        {"claims not an object", R"("claims":{"u1":false})", R"("claims":[])", invalid},
        {"movement of unknown schedule", R"("assets":15,"scheduleId":null)",
         R"("assets":15,"scheduleId":"s9")", invalid},
        {"movement kind unknown", R"("kind":"opening")", R"("kind":"gift")", invalid},
        {"count below limit", R"("ownEmpty":1,"customerFull":0,"customerEmpty":0)",
         R"("ownEmpty":1,"customerFull":0,"customerEmpty":-1000000001)", invalid},
        {"movement time null", R"("at":"2025-03-01T00:00:00.000Z")", R"("at":null)", invalid},
        {"journal not opened", R"("kind":"opening")", R"("kind":"adjustment")",
         codes::INVALID_CYLINDER_HISTORY},
        {"journal out of stock", opening, R"("ownFull":0,"ownEmpty":5)", codes::CYLINDER_STOCK_INSUFFICIENT},
        {"journal back in time", R"("2025-03-07T03:00:00.000Z","kind":"pickup")",
         R"("2024-03-07T03:00:00.000Z","kind":"pickup")", codes::INVALID_CYLINDER_HISTORY},
        // Order of the steps: units before the journal, the journal before the top-level numbers.
        {"unit fault before journal fault", R"("paid":true)", R"("paid":false)", invalid},
        {"journal fault before revision", opening + R"(,"customerFull":0,"customerEmpty":1,"assets":15)",
         R"("ownFull":0,"ownEmpty":5,"customerFull":0,"customerEmpty":1,"assets":5)",
         codes::CYLINDER_STOCK_INSUFFICIENT},
    };
    // Each case applies one edit to base; edit throws if its pattern is not found exactly once.
    for (const auto& c : cases)
        EXPECT_EQ(readCode(edit(base, c.from, c.to)), c.code) << c.name;

    // Steps decide in order: a broken journal and a negative revision give the journal's code.
    const std::string both =
        edit(edit(base, opening, R"("ownFull":0,"ownEmpty":5)"), R"("revision":3)", R"("revision":-1)");
    EXPECT_EQ(readCode(both), codes::CYLINDER_STOCK_INSUFFICIENT);
    const std::string unitAndJournal =
        edit(edit(base, opening, R"("ownFull":0,"ownEmpty":5)"), R"("paid":true)", R"("paid":false)");
    // The unit fault's code wins over the journal's, so units are checked before the journal.
    EXPECT_EQ(readCode(unitAndJournal), invalid);
}

TEST(LedgerCodec, HostileTextIsRefusedWithOneCode)
{
    constexpr std::string_view invalid = codes::INVALID_LEDGER_DOCUMENT;
    // A hundred thousand levels of nesting must come back as the ordinary document code.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // A nested list inside a unit's transfer list is refused as well, with the same code.
    const std::string deepInUnit = edit(
        base, R"("transfers":[])", R"("transfers":[)" + std::string(40, '[') + std::string(40, ']') + "]");
    struct Case
    {
        const char* name;
        std::string text;
        std::string_view code;
    };
    // Revision 2^53 and beyond is refused while 2^53-1 is read, 2^53-1 being the largest integer
    // below which a double holds every integer exactly. Numbers that overflow a double and
    // non-integer forms are refused too. Escaped text that decodes to valid Unicode is read, but
    // bad UTF-8, lone surrogates and a byte-order mark are not. A long string is read as long as
    // the whole text stays within maxDocumentBytes.
    const Case cases[] = {
        {"empty", "", invalid},
        {"not an object", "[1,2]", invalid},
        {"null", "null", invalid},
        {"deep nesting", deep, invalid},
        {"deep nesting inside", deepInUnit, invalid},
        {"400 digits", edit(base, R"("revision":3)", R"("revision":)" + std::string(400, '9')), invalid},
        {"1e400", edit(base, R"("revision":3)", R"("revision":1e400)"), invalid},
        {"1.0 for an integer", edit(base, R"("quota":5,"closed":true)", R"("quota":1.0,"closed":true)"),
         invalid},
        {"invalid UTF-8", edit(base, R"("name":"Siti")", "\"name\":\"Si\xC3\x28ti\""), invalid},
        {"lone surrogate", edit(base, R"("name":"Siti")", R"("name":"Si\ud800ti")"), invalid},
        {"byte-order mark", "\xEF\xBB\xBF" + base, invalid},
        {"trailing text", base + "x", invalid},
        {"truncated", base.substr(0, base.size() - 1), invalid},
        // Past the 8 MB an envelope once held, well within the document cap.
        {"10 MB string", edit(base, R"("name":"Siti")", "\"name\":\"" + std::string(10'000'000, 'a') + "\""),
         "accepted"},
        {"NUL inside", edit(base, R"("name":"Siti")", std::string("\"name\":\"Si\0ti\"", 13)), invalid},
        {"escaped name", edit(base, R"("name":"Siti")", R"("name":"Si\u00e9ti \"x\"")"), "accepted"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readCode(c.text), c.code) << c.name;
    // Exactly at the size cap is still read (and refused here only for being white space after the object).
    std::string padded = base + std::string(LedgerCodec::maxDocumentBytes - base.size(), ' ');
    EXPECT_EQ(readCode(padded), "accepted");
    // One more byte is refused even though it is only white space.
    padded.push_back(' ');
    EXPECT_EQ(readCode(padded), invalid);
}

// schema is the version the writer must pick for the generated ledger, checked against the text's
// prefix.
struct RoundTrip
{
    const char* name;
    testing::GeneratorParams params;
    const char* schema;
};

TEST(LedgerCodec, GeneratedLedgersRoundTrip)
{
    // In these cases the writer picks the lowest version that holds the ledger. Any journal gives
    // 4, and sources without a journal give 3. Everything else gives 2, including the empty ledger
    // and legacy carries.
    const RoundTrip cases[] = {
        {"plain", {.seed = 1, .units = 150}, "2"},
        {"short ids", {.seed = 2, .units = 150, .uuidIds = false}, "2"},
        {"delivery sources", {.seed = 3, .schedules = 12, .units = 150, .deliverySourceFraction = 0.5}, "3"},
        {"legacy carries", {.seed = 4, .units = 150, .legacyCarries = 10}, "2"},
        {"journal", {.seed = 5, .schedules = 8, .units = 200, .journal = 300, .depositedFraction = 0.4}, "4"},
        {"journal and sources",
         {.seed = 6, .schedules = 8, .units = 120, .journal = 50, .deliverySourceFraction = 0.5},
         "4"},
        {"empty", {.seed = 7, .customers = 0, .schedules = 0, .units = 0}, "2"},
    };
    for (const auto& c : cases) {
        // Three seeds per case, 100 apart, vary the generated data while keeping each run
        // repeatable.
        for (std::uint64_t round = 0; round < 3; ++round) {
            auto p = c.params;
            p.seed += 100 * round;
            const auto l = testing::generateLedger(p);
            const std::string text = LedgerCodec::toDocument(*l);
            EXPECT_EQ(text.substr(0, 11), std::string(R"({"schema":)") + c.schema) << c.name;
            LedgerPtr back;
            // If the read throws, readCode repeats it so that the failure message names the
            // refusal code.
            ASSERT_NO_THROW(back = LedgerCodec::fromDocument(text)) << c.name << ": " << readCode(text);
            EXPECT_EQ(*back, *l) << c.name;
            // A second write must equal the first, so a read keeps everything the writer puts out.
            EXPECT_EQ(LedgerCodec::toDocument(*back), text) << c.name;
            if (l->inventory()) {
                // The replayed cylinder balances are compared as well, but only where the ledger
                // has a journal.
                EXPECT_EQ(back->inventory()->balance(), l->inventory()->balance()) << c.name;
            }
        }
    }
}

// The fuzzer's seed corpus says by its file names what the reader must do with each file.
TEST(LedgerCodec, SeedCorpusIsWhatItsNamesSay)
{
    // Files whose names start with valid- must be read, and every other file refused. At least ten
    // files must be found, so an empty or misplaced directory fails the test.
    int files = 0;
    for (const auto& e :
         std::filesystem::directory_iterator(KORVILA_SOURCE_DIR "/fuzz/corpus/ledger_document")) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string name = e.path().filename().string();
        const std::string code = readCode(text.str());
        if (name.starts_with("valid-"))
            EXPECT_EQ(code, "accepted") << name;
        else
            EXPECT_NE(code, "accepted") << name;
        ++files;
    }
    EXPECT_GE(files, 10);
}

} // namespace
} // namespace korvila
