#pragma once
// The archiving run: every closed month of the live ledger, oldest first, moves into its monthly
// archive. The order of work never loses a unit:
//   1. cut the month from a snapshot of the session's ledger (on the compute pool);
//   2. seal and write the archive and have it confirmed; when the month is already listed, the
//      write answers "ARCHIVE_CONFLICT" or its answer is lost, read the written archive back and
//      use that one (sealing is randomised: a second, different archive is never written);
//   3. only then commit the live ledger through the session's ordinary save, with a change that
//      removes what the WRITTEN archive holds from whatever ledger is current by then (an order
//      the operator changed meanwhile stays live; a conflict is the save's own).
// A stop between 2 and 3 (lost answer, crash, service down) leaves the units in both places;
// reading merges them by id, and the next run finds the month listed and finishes step 3.
//
// The run waits while the session is busy with another operation, and stops at the first failure
// with its code. It never blocks the event loop.

#include "session/LedgerArchives.h"
#include "session/LedgerSession.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvila {

class SessionArchives;

class BookCloser : public QObject
{
    Q_OBJECT
public:
    // What a finished run did.
    struct Outcome
    {
        // Months whose live commit landed, and the units they moved.
        int months = 0;
        std::size_t units = 0;
        // Empty when the run finished; else the code it stopped with.
        std::string code;
        // The month the run stopped at.
        std::string period;
    };

    // The live envelope size from which a run is due even without a closed month: half the
    // envelope limit.
    static constexpr std::size_t automaticBytes = 8388608 / 2;

    BookCloser(LedgerSessionPtr session, std::shared_ptr<SessionArchives> archives,
               QObject* parent = nullptr);

    // The closed months of the session's ledger that a cut would take something from, oldest first
    // (empty before the first read).
    std::vector<std::string> qualifyingMonths() const;
    // Whether the application should start a run on its own now: the ledger is read, the session
    // can write, no run is going, and a month is closed or the live envelope passed half the limit.
    bool automaticRunDue() const;

    bool running() const { return running_; }
    // While running: the month being archived and its place (1-based) among `total()`.
    const std::string& currentPeriod() const { return period_; }
    int currentIndex() const { return index_; }
    int total() const { return total_; }
    // The last finished run's outcome.
    const std::optional<Outcome>& lastOutcome() const { return outcome_; }

    // Runs over every such month; false when it stopped on a failure (lastOutcome says which),
    // or when a run was going already.
    QCoro::Task<bool> run();

    // How long the run waits for a busy session before giving up with "SESSION_BUSY".
    void setBusyWait(std::chrono::milliseconds wait) { busyWait_ = wait; }

Q_SIGNALS:
    // A run started, moved to the next month, or finished.
    void progressed();
    void finished();

private:
    // Archives one month; the empty code on success (or when nothing was left to move).
    QCoro::Task<std::string> closeMonth(std::string period);
    // Waits until the session may write; the code that stops the run otherwise.
    QCoro::Task<std::string> writable();
    // The written archive of `period`, read back through the archives.
    QCoro::Task<ArchiveRead> readBack(std::string period);

    LedgerSessionPtr session_;
    std::shared_ptr<SessionArchives> archives_;
    bool running_ = false;
    std::string period_;
    int index_ = 0;
    int total_ = 0;
    Outcome progress_;
    std::optional<Outcome> outcome_;
    std::chrono::milliseconds busyWait_{30000};
};

} // namespace korvila
