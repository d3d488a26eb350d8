/*
 * Produces two exports as UTF-8 strings: the CSV of every order unit and the JSON document of the
 * whole ledger. exportOrdersCsv builds a ScheduleDates lookup once, then writes each unit through
 * appendRow, which quotes every cell with csvCell. A unit's transfer history goes into a single
 * cell as a nested JSON array. csvCell uses nextCodePoint and isSpaceOrControl to find the first
 * visible character and decide whether a spreadsheet would read the cell as a formula.
 * exportLedgerJson wraps LedgerCodec's document in a format and version envelope.
 */
#include "logbook/LogbookExport.h"

#include "domain/LedgerCodec.h"
#include "domain/Nik.h"
#include "domain/RuleViolation.h"
#include "logbook/LogbookDocument.h"

#include "json/Json.h"
#include <array>
#include <cstdint>
#include <unordered_map>

namespace korvila {

namespace {

// Decodes the code point at `i` and advances `i`; a malformed byte counts as itself.
char32_t nextCodePoint(std::string_view s, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length: 110xxxxx means two bytes, 1110xxxx three and 11110xxx four. A
    // continuation byte, or 0xF8 and above, counts as a single byte.
    int length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text falls back to one byte, so `i` never passes
    // s.size().
    if (i + static_cast<std::size_t>(length) > s.size())
        length = 1;
    // The low bits of the lead byte come first, then six bits from each following byte. For
    // example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(length);
    return cp;
}

// White space as a regular expression's \s knows it, plus the C0 control characters.
bool isSpaceOrControl(char32_t c)
{
    // Covers NUL, every C0 control and the space, so a leading tab or line break cannot hide a
    // formula sign.
    if (c <= 0x20)
        return true;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        // U+2000 … U+200A are the typographic spaces from en quad to hair space.
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool looksLikeFormula(std::string_view value)
{
    std::size_t i = 0;
    while (i < value.size()) {
        const char32_t c = nextCodePoint(value, i);
        if (isSpaceOrControl(c))
            continue;
        // Only the first visible code point decides. "  =SUM(A1)" is a formula and "a=b" is not;
        // empty or all-blank text never is.
        return c == U'=' || c == U'+' || c == U'@' || c == U'-';
    }
    return false;
}

const char* yesNo(bool value)
{
    return value ? "Ya" : "Tidak";
}

// Schedule dates by id, looked up once per export.
class ScheduleDates
{
public:
    explicit ScheduleDates(const Ledger& ledger)
    {
        // try_emplace keeps the first schedule of a duplicated id.
        for (const SchedulePtr& schedule : ledger.schedules())
            dates_.try_emplace(schedule->id(), calendarDate(schedule->date()));
    }
    const std::string& operator()(const std::string& id) const
    {
        auto it = dates_.find(id);
        // An unknown id throws out of the whole export, so exportOrdersCsv returns no partial
        // text.
        if (it == dates_.end())
            throw RuleViolation(codes::SCHEDULE_NOT_FOUND);
        return it->second;
    }

private:
    std::unordered_map<std::string, std::string> dates_;
};

std::string transferHistory(const OrderUnit& unit, const ScheduleDates& dates)
{
    // Each transfer becomes an object {dari, ke, waktu_utc, jenis} with its dates as YYYY-MM-DD. A
    // unit without transfers gives "[]".
    json::Writer writer;
    writer.beginArray();
    for (const ScheduleTransfer& t : unit.transfers()) {
        writer.beginObject();
        writer.key("dari").string(dates(t.from()));
        writer.key("ke").string(dates(t.to()));
        writer.key("waktu_utc").string(formatInstant(t.at()));
        writer.key("jenis").string(transferKindName(t.kind()));
        writer.endObject();
    }
    writer.endArray();
    return writer.take();
}

void appendRow(std::string& out, const std::array<std::string, 14>& cells, bool nikAsText)
{
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c > 0)
            out += ',';
        // Column 2 holds the NIK. It is forced to text so that a spreadsheet keeps it as written
        // instead of reading it as a number.
        out += csvCell(cells[c], nikAsText && c == 2);
    }
    out += "\r\n";
}

} // namespace

std::string csvCell(std::string_view value, bool forceText)
{
    std::string out;
    out.reserve(value.size() + 3);
    out += '"';
    // The apostrophe goes inside the opening quote. An empty value never gets one, so an empty
    // cell stays a pair of quotes.
    if (looksLikeFormula(value) || (forceText && !value.empty()))
        out += '\'';
    // Copied byte by byte, because only the double quote needs doubling inside a quoted cell.
    // Commas and line breaks pass through unchanged.
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string exportOrdersCsv(const Ledger& ledger)
{
    const ScheduleDates dates(ledger);
    std::string out = "\xEF\xBB\xBF"; // U+FEFF in UTF-8
    // The reservation assumes about 260 bytes per row and only affects allocation.
    out.reserve(ledger.units().size() * 260 + 256);
    appendRow(out,
              {"ID pesanan", "Nama", "NIK", "Jadwal asal", "Jatah saat ini", "Dipesan (UTC)", "Diambil (UTC)",
               "Jatah pengambilan", "Titip", "Lunas", "Diambil", "Dibatalkan", "Carry",
               "Histori perpindahan"},
              false);
    // Every unit is written in ledger order, including cancelled, carried-out and picked-up ones.
    for (const UnitPtr& unit : ledger.units()) {
        const OrderUnit& u = *unit;
        // dates() throws for an unknown original, current or allocation schedule. A missing time
        // or allocation leaves an empty cell.
        appendRow(out,
                  {u.id(), logbookName(u.displayName()), formattedNik(u.nik()), dates(u.originalScheduleId()),
                   dates(u.scheduleId()), u.orderedAt() ? formatInstant(*u.orderedAt()) : std::string(),
                   u.pickedUpAt() ? formatInstant(*u.pickedUpAt()) : std::string(),
                   u.pickupAllocationScheduleId() ? dates(*u.pickupAllocationScheduleId()) : std::string(),
                   yesNo(u.deposited()), yesNo(u.paid()), yesNo(u.pickedUp()), yesNo(u.cancelled()),
                   yesNo(u.isCarry()), transferHistory(u, dates)},
                  true);
    }
    return out;
}

std::string exportLedgerJson(const Ledger& ledger)
{
    json::Writer writer(json::Writer::Style::pretty);
    writer.beginObject();
    writer.key("format").string("korvila-owner-export");
    writer.key("version").integer(1);
    writer.key("ledger");
    LedgerCodec::toDocument(ledger, writer);
    writer.endObject();
    return writer.take();
}

} // namespace korvila
