#pragma once
// The archived months as the history and recap tabs read them: which months are archived (asked
// once, when a tab is first shown), and each chosen month read on demand. Both tabs share one
// shelf, so a month is read once and both show the same progress or failure. A month that is
// still partly live (its archive was written but the live commit after it was lost) is read as
// the live ledger merged with its archive, each unit once.

#include "domain/Ledger.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvila {

class LedgerArchives;
class WorkspaceContext;

class ArchiveShelf : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        idle,
        loading,
        ready,
        failed
    };
    struct Month
    {
        State state = State::idle;
        LedgerPtr ledger;
        std::string code;
    };

    ArchiveShelf(WorkspaceContext* page, std::shared_ptr<LedgerArchives> archives, QObject* parent);
    // The page's shelf, made on first use as a child of its host; null when the page has no
    // archives.
    static ArchiveShelf* of(WorkspaceContext* page);

    // Asks for the archived months unless they are known or being asked for (again after a
    // failure: a tab shown later asks anew).
    void askMonths();
    // The archived months known so far, oldest first.
    const std::vector<std::string>& months() const { return months_; }
    bool isArchived(const std::string& period) const;

    const Month& month(const std::string& period) const;
    // Starts reading `period` unless it is read, being read or failed (retry() reads again).
    void open(const std::string& period);
    void retry(const std::string& period);
    // What the tabs show for an archived `period` once it is read: the archive, or the live
    // ledger merged with it when the live ledger still has schedules of that month. Null before.
    LedgerPtr reading(const LedgerPtr& live, const std::string& period);

Q_SIGNALS:
    // The month list or a month's state changed.
    void changed();

private:
    QCoro::Task<> loadMonths();
    QCoro::Task<> load(std::string period);

    WorkspaceContext* page_;
    std::shared_ptr<LedgerArchives> archives_;
    std::vector<std::string> months_;
    bool monthsAsked_ = false;
    std::map<std::string, Month> read_;
    // The last merged view: the live ledger and the archive it was made of.
    LedgerPtr mergedLive_;
    LedgerPtr mergedArchive_;
    LedgerPtr merged_;
};

} // namespace korvila
