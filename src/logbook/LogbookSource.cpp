/*
 * Holds the print page's view of the session's ledger and emits changed only on a real change: a
 * different ledger pointer, or the first close.
 */
#include "logbook/LogbookSource.h"

namespace korvila {

LogbookSource::LogbookSource(Account account, LedgerPtr ledger, std::shared_ptr<LedgerArchives> archives,
                             QObject* parent)
    : QObject(parent), account_(std::move(account)), ledger_(std::move(ledger)),
      archives_(std::move(archives))
{
}

void LogbookSource::setLedger(LedgerPtr ledger)
{
    // A closed source ignores later ledgers, so close() stays final.
    if (closed_ || ledger == ledger_)
        return;
    ledger_ = std::move(ledger);
    Q_EMIT changed();
}

void LogbookSource::close()
{
    if (closed_)
        return;
    closed_ = true;
    ledger_.reset();
    Q_EMIT changed();
}

} // namespace korvila
