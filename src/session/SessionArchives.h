#pragma once
// The product's LedgerArchives: the business's monthly archives read through the session. The
// list comes from the service once; a month is downloaded, opened with the session's data key,
// decoded and checked (its own period is the month) once, then answered from memory for the
// session's life. A session that locks (or signs out) drops everything kept here.
//
// Failures come back as codes (failureCode of the session); lost access is reported to the
// session, which locks and tells its owner as a failed read would.

#include "session/LedgerArchives.h"
#include "session/LedgerSession.h"

#include <QObject>
#include <exception>
#include <map>
#include <set>

namespace korvila {

class SessionArchives final : public QObject, public LedgerArchives
{
    Q_OBJECT
public:
    explicit SessionArchives(LedgerSessionPtr session);

    QCoro::Task<ArchivedMonths> months() override;
    std::optional<std::vector<std::string>> knownMonths() const override;
    QCoro::Task<ArchiveRead> open(std::string period) override;

    // A month this session's archiving run wrote or read back: listed and kept from now on.
    void remember(const std::string& period, LedgerPtr archive);
    // The months kept opened in memory.
    std::size_t openedCount() const { return opened_.size(); }

private:
    // Forgets everything when the session locked or moved to another generation since.
    void dropIfStale();
    // SESSION_CHANGED unless the session is open and in `generation`.
    std::string changedCode(std::uint64_t generation) const;

    LedgerSessionPtr session_;
    std::uint64_t generation_;
    std::optional<std::set<std::string>> known_;
    // Months remembered before the list was read, merged into it.
    std::set<std::string> written_;
    std::map<std::string, LedgerPtr> opened_;
};

// The failure code of an exception caught by an archive call or the archiving run, logged with
// the step's name and without content.
std::string archiveFailureCode(const std::exception_ptr& failure, const char* step);

} // namespace korvila
