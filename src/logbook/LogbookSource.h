#pragma once
// What the print page needs from the open ledger session: the current ledger, whether the
// session is closed, and the account it belongs to. The workspace keeps it up to date from the
// session (setLedger on every change, close() when the session closes); tests drive it directly.

#include "domain/Ledger.h"
#include "session/LedgerArchives.h"

#include <QObject>
#include <QString>
#include <memory>

namespace korvila {

class LogbookSource : public QObject
{
    Q_OBJECT
public:
    struct Account
    {
        QString serverAddress;
        QString businessId;
        QString businessName;
    };

    // `archives`: the business's monthly archives, for archived months; null shows live months only.
    LogbookSource(Account account, LedgerPtr ledger, std::shared_ptr<LedgerArchives> archives = {},
                  QObject* parent = nullptr);

    const Account& account() const { return account_; }
    // Null when the session holds no ledger.
    const LedgerPtr& ledger() const { return ledger_; }
    bool closed() const { return closed_; }
    // Null when the page has no archives to read (its own session's or a test's).
    const std::shared_ptr<LedgerArchives>& archives() const { return archives_; }

    void setLedger(LedgerPtr ledger);
    // The session closed: the ledger is dropped and stays dropped.
    void close();

Q_SIGNALS:
    void changed();

private:
    Account account_;
    LedgerPtr ledger_;
    std::shared_ptr<LedgerArchives> archives_;
    bool closed_ = false;
};

} // namespace korvila
