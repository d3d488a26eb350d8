#pragma once
// The "Hari ini" tab: the compact cylinder panel, the hero, the selected schedule with its
// figures and actions, the search and the status chips, and the orders (flat, or grouped by
// connected delivery).

#include "domain/Ledger.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace korvila {

class MetricsBlock;
class OrderList;
class WorkspaceCard;
class WorkspaceHero;
class WorkspaceContext;

class TodayTab : public QWidget
{
    Q_OBJECT
public:
    explicit TodayTab(WorkspaceContext* page, QWidget* parent = nullptr);
    // Draws `ledger` with the write permission taken with it (the page's snapshot).
    void refresh(const LedgerPtr& ledger, bool canWrite);
    // The flat list (tests and benchmarks).
    OrderList* orderList() const { return list_; }
    // The list of one connected delivery group, when groups are shown.
    OrderList* groupList(const std::string& scheduleId) const;

private:
    struct Group
    {
        WorkspaceCard* header;
        QLabel* title;
        QLabel* lines;
        OrderList* list;
    };

    WorkspaceContext* page_;
    QVBoxLayout* column_;
    WorkspaceCard* cylinderCard_;
    QWidget* cylinderPanel_ = nullptr;
    WorkspaceHero* hero_;
    QWidget* noSchedule_;
    QPushButton* firstSchedule_;
    WorkspaceCard* scheduleCard_;
    QComboBox* picker_;
    QLabel* booked_;
    QProgressBar* bar_;
    QLabel* percent_;
    MetricsBlock* metrics_;
    QPushButton* quota_;
    QPushButton* bulkChange_;
    QPushButton* dateChange_;
    QLineEdit* search_;
    QPushButton* chips_[3];
    OrderList* list_;
    QWidget* groups_;
    QVBoxLayout* groupColumn_;
    WorkspaceCard* groupIntro_;
    std::map<std::string, Group> groupWidgets_;
    std::vector<std::string> pickerIds_;
};

} // namespace korvila
