#pragma once
// What the history and recap tabs show in place of an archived month that is not read yet: a
// progress line while it is read ("archive-loading"), or the reason it could not be read with a
// retry ("archive-message", button "archive-retry"); and, once read, a note that the month is
// read-only ("archive-note").

#include "workspace/ArchiveShelf.h"

#include <QPointer>
#include <QWidget>
#include <string>

class QLabel;
class QPushButton;

namespace korvila {

class WorkspaceCard;

class ArchiveNotice : public QWidget
{
    Q_OBJECT
public:
    explicit ArchiveNotice(QWidget* parent = nullptr);
    // The ledger a tab shows for `period`: `live` when the month is not archived (the notice
    // hides); else the month as read, starting the read when needed, with the read-only note;
    // null while it is read or after it failed (the notice shows which).
    LedgerPtr show(ArchiveShelf* shelf, const LedgerPtr& live, const std::string& period);

private:
    QPointer<ArchiveShelf> shelf_;
    std::string period_;
    WorkspaceCard* loading_;
    QLabel* loadingText_;
    WorkspaceCard* message_;
    QLabel* messageText_;
    QPushButton* retry_;
    QLabel* note_;
};

} // namespace korvila
