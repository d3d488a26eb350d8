/*
 * Keeps, for each workspace page, the list of archived months and the read state of every month
 * opened. askMonths fetches the list once; a failed fetch clears the asked flag so that a later
 * call tries again. open marks a month loading and starts load, which records ready or failed and
 * emits changed. retry clears a failure and opens the month again. reading turns a ready month
 * into the ledger a tab shows, merging it with the live ledger when needed and caching that merge.
 */
#include "workspace/ArchiveShelf.h"

#include "domain/BookClosing.h"
#include "platform/Logging.h"
#include "session/LedgerArchives.h"
#include "workspace/WorkspaceContext.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace korvila {

ArchiveShelf::ArchiveShelf(WorkspaceContext* page, std::shared_ptr<LedgerArchives> archives, QObject* parent)
    : QObject(parent), page_(page), archives_(std::move(archives))
{
    setObjectName(QStringLiteral("archive-shelf"));
    // Months the archives already know are taken as final, so askMonths never asks again.
    if (const auto known = archives_->knownMonths()) {
        months_ = *known;
        monthsAsked_ = true;
    }
}

ArchiveShelf* ArchiveShelf::of(WorkspaceContext* page)
{
    if (!page || !page->archives()) {
        return nullptr;
    }
    QWidget* host = page->host();
    // Only a direct child of the host counts. A new shelf is made with the host as its parent, so
    // the next call finds it here.
    if (auto* shelf = host->findChild<ArchiveShelf*>(QString(), Qt::FindDirectChildrenOnly)) {
        return shelf;
    }
    return new ArchiveShelf(page, page->archives(), host);
}

void ArchiveShelf::askMonths()
{
    if (monthsAsked_) {
        return;
    }
    monthsAsked_ = true;
    loadMonths();
}

QCoro::Task<> ArchiveShelf::loadMonths()
{
    // The shelf may be destroyed while the answer is awaited; the QPointer detects that. The
    // shared_ptr copy keeps the archives alive until the answer arrives.
    QPointer<ArchiveShelf> self(this);
    std::shared_ptr<LedgerArchives> archives = archives_;
    auto asking = archives->months();
    ArchivedMonths answer = co_await std::move(asking);
    if (!self) {
        co_return;
    }
    if (!answer.code.empty()) {
        // Offline or refused: the pickers offer the live months; the next tab shown asks again.
        qCWarning(logWorkspace) << "archived months not listed:" << answer.code.c_str();
        monthsAsked_ = false;
        co_return;
    }
    // changed is emitted only when the list really differs from the one already held.
    if (answer.periods != months_) {
        months_ = std::move(answer.periods);
        Q_EMIT changed();
    }
}

bool ArchiveShelf::isArchived(const std::string& period) const
{
    return std::find(months_.begin(), months_.end(), period) != months_.end();
}

const ArchiveShelf::Month& ArchiveShelf::month(const std::string& period) const
{
    // A period that was never opened, or whose answer was dropped, reads as an idle Month.
    static const Month none;
    const auto it = read_.find(period);
    return it == read_.end() ? none : it->second;
}

void ArchiveShelf::open(const std::string& period)
{
    if (month(period).state != State::idle) {
        return;
    }
    // The month is marked loading before the read starts, so a second open of the same month
    // during the read returns at the idle check.
    read_[period] = Month{State::loading, nullptr, {}};
    load(period);
}

void ArchiveShelf::retry(const std::string& period)
{
    if (month(period).state == State::failed) {
        read_.erase(period);
        open(period);
        // Emitted so that the tabs switch from the failure card to the loading card at once.
        Q_EMIT changed();
    }
}

QCoro::Task<> ArchiveShelf::load(std::string period)
{
    QPointer<ArchiveShelf> self(this);
    std::shared_ptr<LedgerArchives> archives = archives_;
    auto reading = archives->open(period);
    ArchiveRead answer = co_await std::move(reading);
    if (!self) {
        co_return;
    }
    // The operator chose another month meanwhile: the answer is dropped, and choosing this month
    // again reads it again (the archives answer a month read once from memory).
    if (page_->selectedPeriod() != period) {
        read_.erase(period);
        co_return;
    }
    if (!answer.code.empty() || !answer.ledger) {
        qCWarning(logWorkspace) << "archived month not read:" << answer.code.c_str();
        // A failure without a code still records one, NO_CODE, so the message always has a code to
        // name.
        read_[period] = Month{State::failed, nullptr, answer.code.empty() ? "NO_CODE" : answer.code};
    } else {
        read_[period] = Month{State::ready, answer.ledger, {}};
    }
    Q_EMIT changed();
}

LedgerPtr ArchiveShelf::reading(const LedgerPtr& live, const std::string& period)
{
    const Month& read = month(period);
    if (read.state != State::ready) {
        return nullptr;
    }
    const bool partlyLive = live && std::any_of(live->schedules().begin(), live->schedules().end(),
                                                [&](const SchedulePtr& s) { return s->period() == period; });
    if (!partlyLive) {
        return read.ledger;
    }
    // The merge is redone only when the live ledger or the archive object has changed, compared by
    // pointer. Otherwise the cached merge is returned unchanged.
    if (live != mergedLive_ || read.ledger != mergedArchive_) {
        mergedLive_ = live;
        mergedArchive_ = read.ledger;
        merged_ = BookClosing::mergeForReading(*live, {read.ledger});
    }
    return merged_;
}

} // namespace korvila
