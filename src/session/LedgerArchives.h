#pragma once
// The business's monthly archives as the screens read them: which months are archived, and one
// archived month opened as a read-only ledger (the month's settled schedules and units, with
// copies of the customers and schedules they name). Archived months are read from the account
// service on demand, never on a keystroke, and kept in memory while the session lives, so a
// month downloads at most once. Failures come back as codes (the codes of the session:
// unreachable, access lost, untrusted data), never as exceptions.
//
// The product's implementation reads through the session (which holds the data key); tests use
// the in-memory double of src/testing.

#include "domain/Ledger.h"

#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <vector>

namespace korvila {

// The answer of LedgerArchives::months(): period keys ("2026_03") oldest first, or a code.
struct ArchivedMonths
{
    std::vector<std::string> periods;
    // Empty on success.
    std::string code;
};

// The answer of LedgerArchives::open(): the month's ledger, or a code and no ledger.
struct ArchiveRead
{
    LedgerPtr ledger;
    // Empty on success.
    std::string code;
};

class LedgerArchives
{
public:
    virtual ~LedgerArchives() = default;
    // The archived months, asked of the service once and then kept (an archiving run of this
    // session adds its months itself).
    virtual QCoro::Task<ArchivedMonths> months() = 0;
    // The last known list of archived months without asking anyone; none before the first
    // successful months().
    virtual std::optional<std::vector<std::string>> knownMonths() const = 0;
    // One archived month, opened and checked against the business and the month ("ARCHIVE_NOT_FOUND"
    // when the month has no archive). A month opened once is answered from memory.
    virtual QCoro::Task<ArchiveRead> open(std::string period) = 0;
};

} // namespace korvila
