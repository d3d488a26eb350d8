#pragma once
// The connection and sync strip of a ledger session: the connection line with the last sync,
// the busy bar, the error card with its recovery buttons ("Periksa hasil", "Kirim ulang yang
// sama", "Muat ulang data terbaru") and the card of a closed session. It stays in view above a
// scrolled list: an operator waiting out a time-out or choosing a recovery must see why the
// change controls are grey.
//
// The strip only shows the session's state; the recovery buttons report through signals, so
// whoever shows the strip runs the recovery its own way (the page reloads its whole view).
//
// Under the connection line, the archiving run of the session (when one is given) shows its
// progress ("archive-progress": "Menutup buku Maret 2026… (1 dari 3)") and then its result.

#include "session/LedgerSession.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvila {

class BookCloser;
class WorkspaceCard;

class SyncStatusStrip : public QWidget
{
    Q_OBJECT
public:
    explicit SyncStatusStrip(QWidget* parent = nullptr);
    // Shows the state of `session` now.
    void refresh(const LedgerSession& session);
    // Follows the progress of `closer`'s runs (null: none).
    void setBookCloser(BookCloser* closer);

Q_SIGNALS:
    void reconcileRequested();
    void retryRequested();
    void reloadRequested();

private:
    void showArchiving();

    QPointer<BookCloser> closer_;
    QLabel* archiving_;
    QLabel* connectionIcon_;
    QLabel* connectionText_;
    QLabel* lastSync_;
    QProgressBar* progress_;
    WorkspaceCard* errorCard_;
    QLabel* errorText_;
    QPushButton* reconcileButton_;
    QPushButton* retryButton_;
    QPushButton* reloadButton_;
    WorkspaceCard* closedCard_;
    // What the connection line shows now (0 checking, 1 reachable, 2 unreachable), so a rebuild
    // that changes nothing draws no new icon.
    int connection_ = -1;
};

} // namespace korvila
