#include "session/BookCloser.h"

#include "domain/BookClosing.h"
#include "platform/Blocking.h"
#include "platform/Logging.h"
#include "session/ArchiveSealing.h"
#include "session/LedgerRemote.h"
#include "session/SessionArchives.h"
#include "session/SessionCodes.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <algorithm>

namespace korvila {

namespace {

constexpr std::string_view changedCode = sessionCodes::SESSION_CHANGED;

// The live ledger without what `written` holds, applied to whatever ledger is current at commit
// time. `ready` is that result for `snapshot`, computed off the event loop beforehand. Without a
// written archive (the cut only folds the journal) a changed ledger is left for the next run, so
// no unit can leave without an archive.
LedgerSession::Change liveChange(LedgerPtr snapshot, LedgerPtr ready, LedgerPtr written, std::string period,
                                 Day today)
{
    return [snapshot = std::move(snapshot), ready = std::move(ready), written = std::move(written),
            period = std::move(period), today](const LedgerPtr& current) -> LedgerPtr {
        if (current == snapshot)
            return ready ? ready : current;
        if (!written || !BookClosing::isClosed(*current, period, today))
            return current;
        ArchiveCut again =
            BookClosing::splitForArchive(*current, current->revision(), period, today, written);
        return again.moved() ? again.live : current;
    };
}

} // namespace

BookCloser::BookCloser(LedgerSessionPtr session, std::shared_ptr<SessionArchives> archives, QObject* parent)
    : QObject(parent), session_(std::move(session)), archives_(std::move(archives))
{
}

std::vector<std::string> BookCloser::qualifyingMonths() const
{
    const LedgerPtr ledger = session_->ledger();
    if (!ledger || session_->closed())
        return {};
    return BookClosing::archivablePeriods(*ledger, session_->today());
}

bool BookCloser::automaticRunDue() const
{
    if (running_ || !session_->ledger() || !session_->canWrite())
        return false;
    return session_->sealedBytes() > automaticBytes || !qualifyingMonths().empty();
}

QCoro::Task<bool> BookCloser::run()
{
    if (running_)
        co_return false;
    QPointer<BookCloser> self(this);
    LedgerSessionPtr session = session_;
    running_ = true;
    progress_ = {};
    outcome_.reset();
    period_.clear();
    index_ = 0;
    total_ = 0;
    Q_EMIT progressed();

    std::string code;
    std::vector<std::string> periods;
    if (const LedgerPtr start = session->ledger(); start && !session->closed()) {
        try {
            auto listing = runOn(computePool(), [start, today = session->today()] {
                return BookClosing::archivablePeriods(*start, today);
            });
            periods = co_await std::move(listing);
        } catch (...) {
            // Reported as the run's outcome; nothing was written.
            code = archiveFailureCode(std::current_exception(), "listing");
        }
        if (!self)
            co_return false;
    } else {
        code = std::string(sessionCodes::LEDGER_NOT_LOADED);
    }
    total_ = static_cast<int>(periods.size());
    for (std::size_t i = 0; i < periods.size() && code.empty(); ++i) {
        period_ = periods[i];
        index_ = static_cast<int>(i) + 1;
        Q_EMIT progressed();
        try {
            auto closing = closeMonth(period_);
            code = co_await std::move(closing);
        } catch (...) {
            // A step that threw (the session locked, the vault or the cut refused) stops the run
            // with its code; what was written stays, and the next run picks it up.
            code = archiveFailureCode(std::current_exception(), "month");
        }
        if (!self)
            co_return false;
        if (!code.empty())
            progress_.period = period_;
    }
    progress_.code = code;
    outcome_ = progress_;
    running_ = false;
    qCInfo(logSession) << "archiving run:" << progress_.months << "months," << progress_.units << "units"
                       << (code.empty() ? "" : code.c_str());
    Q_EMIT progressed();
    Q_EMIT finished();
    co_return code.empty();
}

QCoro::Task<std::string> BookCloser::writable()
{
    QPointer<BookCloser> self(this);
    LedgerSessionPtr session = session_;
    const auto deadline = std::chrono::steady_clock::now() + busyWait_;
    while (true) {
        if (!self || session->closed())
            co_return std::string(changedCode);
        if (session->pending())
            co_return std::string(sessionCodes::SYNC_UNCONFIRMED);
        if (session->conflict())
            co_return std::string(codes::REVISION_CONFLICT);
        if (!session->ledger())
            co_return std::string(sessionCodes::LEDGER_NOT_LOADED);
        if (!session->busy())
            co_return std::string();
        if (std::chrono::steady_clock::now() > deadline)
            co_return std::string(sessionCodes::SESSION_BUSY);
        auto sleeping = QCoro::sleepFor(std::chrono::milliseconds(100));
        co_await std::move(sleeping);
    }
}

QCoro::Task<ArchiveRead> BookCloser::readBack(std::string period)
{
    auto archives = archives_;
    auto reading = archives->open(std::move(period));
    co_return co_await std::move(reading);
}

QCoro::Task<std::string> BookCloser::closeMonth(std::string period)
{
    QPointer<BookCloser> self(this);
    LedgerSessionPtr session = session_;
    auto archives = archives_;
    auto waiting = writable();
    std::string code = co_await std::move(waiting);
    if (!self)
        co_return std::string(changedCode);
    if (!code.empty())
        co_return code;
    const LedgerPtr snapshot = session->ledger();
    const Day today = session->today();
    if (!BookClosing::isClosed(*snapshot, period, today))
        co_return std::string(); // reopened meanwhile: the month stays live

    // 1. The cut of a snapshot, off the event loop.
    auto cutting = runOn(computePool(), [snapshot, period, today] {
        return BookClosing::splitForArchive(*snapshot, snapshot->revision(), period, today);
    });
    ArchiveCut cut = co_await std::move(cutting);
    if (!self)
        co_return std::string(changedCode);
    if (!cut.moved())
        co_return std::string();

    // 2. The archive, written once and confirmed (or the one written before, read back).
    LedgerPtr written;
    if (cut.archivedUnits + cut.archivedSchedules > 0) {
        auto listing = archives->months();
        const ArchivedMonths listed = co_await std::move(listing);
        if (!self)
            co_return std::string(changedCode);
        if (!listed.code.empty())
            co_return listed.code;
        bool writeFirst =
            std::find(listed.periods.begin(), listed.periods.end(), period) == listed.periods.end();
        std::string writeCode;
        if (writeFirst) {
            auto sealing = session->sealArchive(cut.archive);
            const std::shared_ptr<const std::string> envelope = co_await std::move(sealing);
            if (!self)
                co_return std::string(changedCode);
            auto remote = session->remote();
            try {
                auto writing = remote->writeArchive(QString::fromStdString(archiveMonth(period)), *envelope);
                co_await std::move(writing);
                written = cut.archive;
            } catch (...) {
                // Handled below: a conflict or a lost answer is settled by reading back.
                writeCode = archiveFailureCode(std::current_exception(), "write");
            }
            if (!self)
                co_return std::string(changedCode);
            if (isAccessLost(writeCode) || writeCode == accountCodes::INVALID_ARCHIVE) {
                session->noteArchiveFailure(writeCode);
                co_return writeCode;
            }
        }
        if (!written) {
            // Listed before, refused as a conflict, or the answer was lost: whatever the service
            // holds is the month's archive.
            auto reading = readBack(period);
            const ArchiveRead back = co_await std::move(reading);
            if (!self)
                co_return std::string(changedCode);
            if (!back.code.empty()) {
                const bool lost = !writeCode.empty() && writeCode != accountCodes::ARCHIVE_CONFLICT;
                co_return lost ? writeCode : back.code;
            }
            written = back.ledger;
        }
        archives->remember(period, written);
    }

    // 3. The live commit, computed for the snapshot off the loop and again at commit time when
    // the ledger changed meanwhile.
    LedgerPtr ready = cut.live;
    std::size_t moved = cut.archivedUnits;
    if (written && written != cut.archive) {
        auto rerunning = runOn(computePool(), [snapshot, period, today, written] {
            return BookClosing::splitForArchive(*snapshot, snapshot->revision(), period, today, written);
        });
        const ArchiveCut again = co_await std::move(rerunning);
        if (!self)
            co_return std::string(changedCode);
        ready = again.moved() ? again.live : nullptr;
        moved = again.archivedUnits;
    }
    auto waitingAgain = writable();
    code = co_await std::move(waitingAgain);
    if (!self)
        co_return std::string(changedCode);
    if (!code.empty())
        co_return code;
    // Nothing runs between the check above and the save's start: the session is free.
    auto saving = session->save(liveChange(snapshot, ready, written, period, today));
    const bool saved = co_await std::move(saving);
    if (!self)
        co_return std::string(changedCode);
    if (!saved)
        co_return session->errorCode().value_or(std::string(changedCode));
    ++progress_.months;
    progress_.units += moved;
    co_return std::string();
}

} // namespace korvila
