#pragma once
// The "Riwayat" tab: one period (month) of the ledger, chosen with the period picker it shares
// with the recap tab, lists the period's schedules (newest first) with every order that started
// on or used each of them.

#include "domain/Ledger.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace korvila {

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

private:
    struct Card
    {
        WorkspaceCard* card;
        QLabel* title;
        QLabel* subtitle;
        ChevronButton* chevron;
        QWidget* body;
        OrderList* list;
    };
    // Opens or closes a card (its whole header, chevron included, toggles it).
    void toggle(const std::string& scheduleId);
    // `placeBody`: show or hide the body (and set the chevron) at once to match the stored state.
    void fillCard(Card& card, const LedgerPtr& ledger, const Schedule& schedule, bool canWrite,
                  bool placeBody = true);

    WorkspaceContext* page_;
    QComboBox* periods_;
    std::vector<std::string> periodKeys_;
    QLineEdit* search_;
    WorkspaceCard* empty_;
    QVBoxLayout* cardColumn_;
    std::map<std::string, Card> cards_;
    std::vector<std::string> shown_;
    LedgerPtr ledger_;
    bool canWrite_ = false;
};

} // namespace korvila
