/*
 * Serves the session's monthly archive list and opened months, fetched from the service and kept
 * in memory for one session generation. months() and open() each clear stale caches first, capture
 * the generation, await the service, then discard the outcome if this object was deleted or the
 * session closed or changed generation meanwhile. Failures become codes, logged and passed to the
 * session's noteArchiveFailure only while the session is unchanged. remember() adds months from
 * the archiving run to the same caches.
 */
#include "session/SessionArchives.h"

#include "account/AccountFailure.h"
#include "platform/Logging.h"
#include "session/ArchiveSealing.h"
#include "session/LedgerRemote.h"
#include "session/SessionCodes.h"

#include <QPointer>

namespace korvila {

namespace {

// The periods of a list answer {"archives": [{"month": "YYYY-MM", ...}, ...]}.
std::set<std::string> listedPeriods(const ResponseBody& answer)
{
    // A missing or non-array "archives" rejects the whole answer; an empty array gives an empty
    // set.
    const auto archives = answer.find("archives");
    if (!archives || !archives->isArray())
        throw AccountFailure(accountCodes::INVALID_SERVER_RESPONSE);
    std::set<std::string> periods;
    for (const json::Value entry : archives->elements()) {
        const auto month = entry.isObject() ? entry.find("month") : std::nullopt;
        // A non-object entry, a missing or non-string month, or a month that archivePeriod turns
        // into an empty string fails the whole list instead of skipping the entry; duplicate
        // months collapse in the set.
        std::string period = month && month->isString() ? archivePeriod(month->asString()) : std::string();
        if (period.empty())
            throw AccountFailure(accountCodes::INVALID_SERVER_RESPONSE);
        periods.insert(std::move(period));
    }
    return periods;
}

} // namespace

std::string archiveFailureCode(const std::exception_ptr& failure, const char* step)
{
    std::string code = failureCode(failure);
    qCWarning(logSession) << "archive" << step << "failed:" << code.c_str();
    return code;
}

// The caches belong to the generation seen at construction until dropIfStale finds the session
// closed or moved on.
SessionArchives::SessionArchives(LedgerSessionPtr session)
    : session_(std::move(session)), generation_(session_->generation())
{
    // What was read under the data key leaves memory with it.
    connect(session_.get(), &LedgerSession::changed, this, [this] { dropIfStale(); });
}

void SessionArchives::dropIfStale()
{
    if (!session_->closed() && session_->generation() == generation_)
        return;
    // Taking the new generation lets the caches fill again for it; a closed session stays closed,
    // so every later call clears them again.
    generation_ = session_->generation();
    known_.reset();
    written_.clear();
    opened_.clear();
}

std::string SessionArchives::changedCode(std::uint64_t generation) const
{
    if (session_->closed() || session_->generation() != generation)
        return std::string(sessionCodes::SESSION_CHANGED);
    return {};
}

std::optional<std::vector<std::string>> SessionArchives::knownMonths() const
{
    // Being const, this cannot clear stale caches, so it checks staleness itself and answers none
    // instead.
    if (!known_ || session_->closed() || session_->generation() != generation_)
        return std::nullopt;
    return std::vector<std::string>(known_->begin(), known_->end());
}

void SessionArchives::remember(const std::string& period, LedgerPtr archive)
{
    dropIfStale();
    if (session_->closed())
        return;
    // written_ is filled even while the list is unread, so months() merges this month into the
    // list it reads later.
    written_.insert(period);
    if (known_)
        known_->insert(period);
    if (archive)
        opened_[period] = std::move(archive);
}

QCoro::Task<ArchivedMonths> SessionArchives::months()
{
    // The QPointer shows whether this object was deleted while a co_await was suspended; members
    // are touched only after checking it.
    QPointer<SessionArchives> self(this);
    dropIfStale();
    if (known_)
        co_return ArchivedMonths{std::vector<std::string>(known_->begin(), known_->end()), {}};
    const std::uint64_t generation = generation_;
    if (std::string code = changedCode(generation); !code.empty())
        co_return ArchivedMonths{{}, code};
    LedgerSessionPtr session = session_;
    auto remote = session->remote();
    std::set<std::string> periods;
    std::string code;
    try {
        auto listing = remote->listArchives();
        const ResponseBody answer = co_await std::move(listing);
        periods = listedPeriods(answer);
    } catch (...) {
        // Every failure of the list becomes the answer's code; the screens show it.
        code = archiveFailureCode(std::current_exception(), "list");
    }
    if (!self)
        co_return ArchivedMonths{{}, std::string(sessionCodes::SESSION_CHANGED)};
    if (std::string changed = changedCode(generation); !changed.empty())
        co_return ArchivedMonths{{}, changed};
    // Reporting comes after the generation check, so a failure from a locked or replaced session
    // is not reported to it.
    if (!code.empty()) {
        session->noteArchiveFailure(code);
        co_return ArchivedMonths{{}, code};
    }
    // Months remembered while the listing was in flight are merged, so a month the archiving run
    // wrote meanwhile still appears.
    periods.insert(written_.begin(), written_.end());
    known_ = std::move(periods);
    co_return ArchivedMonths{std::vector<std::string>(known_->begin(), known_->end()), {}};
}

QCoro::Task<ArchiveRead> SessionArchives::open(std::string period)
{
    QPointer<SessionArchives> self(this);
    dropIfStale();
    // A kept month is answered with no service call; dropIfStale has just cleared the map if the
    // session changed.
    if (const auto kept = opened_.find(period); kept != opened_.end())
        co_return ArchiveRead{kept->second, {}};
    const std::uint64_t generation = generation_;
    if (std::string code = changedCode(generation); !code.empty())
        co_return ArchiveRead{nullptr, code};
    const std::string month = archiveMonth(period);
    if (month.empty())
        co_return ArchiveRead{nullptr, std::string(accountCodes::INVALID_ARCHIVE)};
    LedgerSessionPtr session = session_;
    auto remote = session->remote();
    LedgerPtr ledger;
    std::string code;
    try {
        auto reading = remote->readArchive(QString::fromStdString(month));
        ResponseBody answer = co_await std::move(reading);
        auto opening = session->openArchive(std::move(answer), period);
        ledger = co_await std::move(opening);
    } catch (...) {
        // Every failure of the read (transport, vault, codec) becomes the answer's code.
        code = archiveFailureCode(std::current_exception(), "read");
    }
    if (!self)
        co_return ArchiveRead{nullptr, std::string(sessionCodes::SESSION_CHANGED)};
    if (std::string changed = changedCode(generation); !changed.empty())
        co_return ArchiveRead{nullptr, changed};
    if (!code.empty()) {
        session->noteArchiveFailure(code);
        co_return ArchiveRead{nullptr, code};
    }
    // Only a ledger opened in the unchanged generation is kept, and it joins the known list if
    // that was already read.
    opened_[period] = ledger;
    if (known_)
        known_->insert(period);
    co_return ArchiveRead{ledger, {}};
}

} // namespace korvila
