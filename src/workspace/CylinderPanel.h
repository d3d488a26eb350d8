#pragma once
// The base's cylinder stock on screen: the totals, stock tiles and breakdown computed from the
// ledger's stock journal; in its full form also the asset adjustment, the receipts of deliveries
// from the agent ("Terima") and the last movements. The form opens the journal with the counted
// stock or adjusts the base's own cylinders.
//
// Keys: "open-cylinder-stock", "adjust-cylinder-stock", "cylinder-details-toggle", the figures
// "cylinder-assets", "cylinder-claims", "cylinder-physical", "cylinder-full-tile",
// "cylinder-empty-tile", the breakdown cells "breakdown-own-full" ... "breakdown-claims-total",
// a receipt row "receipt-<schedule id>" with its button "receive-<schedule id>", the movements
// "movement-<n>" (0 = last appended). Receipt confirmation: "cylinder-confirm-back",
// "cylinder-confirm". The form (CylinderForm.h) has keys of its own.

#include "domain/CylinderInventory.h"
#include "domain/Ledger.h"
#include "session/LedgerSession.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace korvila {

struct WorkspaceHooks;

// A figure of a movement: "+3" above 0, "0" and "-1" as they are.
QString signedFigure(std::int64_t value);
// "{time} · isi {full} · kosong {empty} · aset {assets}" of one journal entry.
QString movementLine(const CylinderMovement& movement);
// Schedules whose date is not after `today` and that the journal has not received yet, newest
// date first (a ledger without journal has none).
std::vector<SchedulePtr> receivableSchedules(const Ledger& ledger, Day today);

class CylinderPanel : public QWidget
{
    Q_OBJECT
public:
    // Follows the session by itself: rebuilt on every notification that changes what it shows.
    CylinderPanel(LedgerSessionPtr session, bool compact, QWidget* parent = nullptr);

    bool compact() const { return compact_; }
    // The opening balance (true) or asset adjustment form, in a dialog.
    QCoro::Task<> form(bool opening);
    // The receipt of a delivery: confirmation, then receiveCylinders on the ledger this panel
    // shows; a failure is shown in the snack bar.
    QCoro::Task<> receive(std::string scheduleId);
    // Asks with `title` and `text`; on "Konfirmasi", while the session can write, saves
    // `operation` and shows a failure in the snack bar.
    QCoro::Task<> confirm(QString title, QString text, LedgerSession::Change operation);

    // The ledger of the last rebuild (null while nothing is shown).
    const LedgerPtr& shownLedger() const { return shown_; }
    void rebuildNow();

Q_SIGNALS:
    void rebuilt();

private:
    void sessionChanged();
    void build(QVBoxLayout* column, const Ledger& ledger, bool canWrite);
    void buildFigures(QVBoxLayout* column, const CylinderBalance& balance);
    void buildFull(QVBoxLayout* column, const Ledger& ledger, bool canWrite);

    LedgerSessionPtr session_;
    bool compact_;
    QWidget* content_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    LedgerPtr shown_;
    bool shownCanWrite_ = false;
    Day shownToday_{};
    bool detailsOpen_ = false;
    bool built_ = false;
};

// Sets the workspace page's cylinderPanel hook: a CylinderPanel over the page's session.
void installCylinderHooks(WorkspaceHooks& hooks);

} // namespace korvila
