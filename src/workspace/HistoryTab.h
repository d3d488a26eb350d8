#pragma once
// The "Riwayat" tab: one period (month) of the ledger, chosen with the period picker it shares
// with the recap tab, lists the period's schedules (newest first) with every order that started
// on or used each of them. An archived month is read on demand and shown read-only.
//
// Built for what is seen: the orders of every schedule are gathered once per ledger, a card is
// redrawn only when its ledger, the search text or the write permission changed, and a card's
// body with its order list is built when the card is first opened.

#include "domain/Ledger.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace korvila {

class ArchiveNotice;
class ArchiveShelf;
class ChevronButton;
class OrderList;
class WorkspaceCard;
class WorkspaceContext;

class HistoryTab : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryTab(WorkspaceContext* page, QWidget* parent = nullptr);
    void refresh(const LedgerPtr& ledger, bool canWrite);
    // The schedule ids of the cards shown, in order.
    std::vector<std::string> shownSchedules() const { return shown_; }
    // How often a card was redrawn (benchmarks and tests).
    int cardFills() const { return cardFills_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Card
    {
        WorkspaceCard* card = nullptr;
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
        ChevronButton* chevron = nullptr;
        // Built on first opening.
        QWidget* body = nullptr;
        OrderList* list = nullptr;
        // What the card shows now.
        LedgerPtr ledger;
        QString search;
        bool canWrite = false;
        // Whether the order list shows them too (a closed card's list is left as it was).
        bool listCurrent = false;
    };
    void redraw();
    Card& cardFor(const std::string& scheduleId);
    void buildBody(Card& card, const std::string& scheduleId);
    // Opens or closes a card (its whole header, chevron included, toggles it).
    void toggle(const std::string& scheduleId);
    // `placeBody`: show or hide the body (and set the chevron) at once to match the stored state.
    void fillCard(Card& card, const Schedule& schedule, bool placeBody = true);
    // The orders of `scheduleId` in the shown ledger (not carried out, started on or using it),
    // ordered as the order list shows them.
    const std::vector<UnitPtr>& unitsOf(const std::string& scheduleId);
    // Per ledger shown: each schedule's orders, and the schedules of each period, latest first.
    struct Index
    {
        LedgerPtr ledger;
        std::unordered_map<std::string, std::vector<UnitPtr>> unitsBySchedule;
        std::map<std::string, std::vector<SchedulePtr>> schedulesByPeriod;
    };
    // The index of the shown ledger, made on first use; the indexes of the last two ledgers shown
    // are kept, so going back and forth between the live ledger and an archived month does not
    // gather again.
    const Index& index();

    WorkspaceContext* page_;
    QPointer<ArchiveShelf> shelf_;
    QComboBox* periods_;
    std::vector<std::string> periodKeys_;
    QLineEdit* search_;
    ArchiveNotice* notice_;
    WorkspaceCard* empty_;
    QWidget* cardArea_;
    QVBoxLayout* cardColumn_;
    std::map<std::string, Card> cards_;
    std::vector<std::string> shown_;
    // The session's ledger of the last refresh, and what the cards show (the live ledger, an
    // archived month or both merged).
    LedgerPtr live_;
    bool liveCanWrite_ = false;
    LedgerPtr ledger_;
    bool canWrite_ = false;
    std::vector<Index> indexes_;
    int cardFills_ = 0;
};

} // namespace korvila
