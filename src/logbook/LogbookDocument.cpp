#include "logbook/LogbookDocument.h"

#include "domain/CylinderInventory.h"
#include "domain/Text.h"

#include <QString>
#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace korvila {

LogbookDocument::LogbookDocument(PrintIdentity identity, LedgerPtr ledger, SchedulePtr schedule)
    : identity_(std::move(identity)), ledger_(std::move(ledger)), schedule_(std::move(schedule))
{
    if (!ledger_ || !schedule_)
        throw std::invalid_argument("LogbookDocument needs a ledger and a schedule");
    struct Kept
    {
        Instant at;
        std::size_t position;
        UnitPtr unit;
    };
    std::vector<Kept> kept;
    for (const UnitPtr& unit : ledger_->units()) {
        if (unit->scheduleId() != schedule_->id() || unit->cancelled() || unit->carriedOut())
            continue;
        kept.push_back({unit->orderedAt().value_or(Instant{}), kept.size(), unit});
    }
    // The position breaks ties, so the order does not depend on the sort's stability.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.at != b.at ? a.at < b.at : a.position < b.position;
    });
    units_.reserve(kept.size());
    for (Kept& k : kept)
        units_.push_back(std::move(k.unit));

    if (const auto& inventory = ledger_->inventory(); inventory && inventory->hasReceipt(schedule_->id())) {
        const std::vector<MovementPtr> journal = inventory->movements();
        for (std::size_t i = 0; i < journal.size(); ++i) {
            const CylinderMovement& m = *journal[i];
            if (m.kind() != CylinderMovement::receipt || m.scheduleId() != schedule_->id())
                continue;
            // A receipt without counts is the marker that closing the books leaves of a receipt
            // folded into the journal's opening: the delivery was received, but neither the stock
            // before it nor the number received is known any more.
            if (m.ownFull() == 0 && m.ownEmpty() == 0 && m.customerFull() == 0 && m.customerEmpty() == 0 &&
                m.claims().empty())
                break;
            // The journal before the receipt replays to the stock the agent found; the receipt
            // itself opens with an entry, so that prefix is never empty.
            const std::vector<MovementPtr> before(journal.begin(),
                                                  journal.begin() + static_cast<std::ptrdiff_t>(i));
            openingStock_ = CylinderInventory(before).balance().ownFull();
            // Every received cylinder became a full one: the base's own or one kept for a customer.
            received_ = m.ownFull() + m.customerFull();
            break;
        }
    }
}

std::int64_t LogbookDocument::rowCount() const
{
    return std::max<std::int64_t>(schedule_->quota(), static_cast<std::int64_t>(units_.size()));
}

std::int64_t LogbookDocument::pageCount() const
{
    return (rowCount() + linesPerPage - 1) / linesPerPage;
}

std::vector<LogbookRow> LogbookDocument::pageRows(std::int64_t page) const
{
    if (page < 0 || page >= pageCount())
        throw std::out_of_range("logbook page index out of range");
    const std::int64_t first = page * linesPerPage;
    const std::int64_t end = std::min(rowCount(), first + linesPerPage);
    const auto unitCount = static_cast<std::int64_t>(units_.size());
    std::vector<LogbookRow> rows;
    rows.reserve(static_cast<std::size_t>(end - first));
    for (std::int64_t k = first; k < end; ++k)
        rows.push_back({k + 1, k < unitCount ? units_[static_cast<std::size_t>(k)] : nullptr});
    return rows;
}

std::ostream& operator<<(std::ostream& out, const LogbookDocument& document)
{
    return out << document.toString();
}

std::string logbookName(std::string_view displayName)
{
    const std::string_view name = trimmed(displayName);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toUpper().toStdString();
}

std::string calendarDate(Day date)
{
    return formatDate(date).substr(0, 10);
}

SchedulePtr initialLogbookSchedule(const std::vector<SchedulePtr>& schedules, Day today)
{
    const bool anyOpen =
        std::any_of(schedules.begin(), schedules.end(), [](const SchedulePtr& s) { return !s->closed(); });
    SchedulePtr coming;
    SchedulePtr past;
    for (const SchedulePtr& s : schedules) {
        if (anyOpen && s->closed())
            continue;
        if (s->date() >= today) {
            if (!coming || s->date() < coming->date())
                coming = s;
        } else if (!past || s->date() > past->date()) {
            past = s;
        }
    }
    return coming ? coming : past;
}

} // namespace korvila
