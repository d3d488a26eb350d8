#pragma once
// The "Pengaturan" tab: the sync interval, the business settings (print and export, default
// quota, new schedules), the support panel, the full cylinder panel and the about panel.

#include "domain/Ledger.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace korvila {

class WorkspaceCard;
class WorkspaceContext;

class SettingsTab : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsTab(WorkspaceContext* page, QWidget* parent = nullptr);
    // `ledger` may be null (the sync control works before the first refresh).
    void refresh(const LedgerPtr& ledger, bool canWrite);

private:
    WorkspaceContext* page_;
    QComboBox* interval_;
    QLabel* preferenceMessage_;
    QPushButton* printRow_;
    QPushButton* defaultQuota_;
    QLabel* defaultQuotaText_;
    QPushButton* addSchedules_;
    WorkspaceCard* cylinderCard_;
    QWidget* cylinderPanel_ = nullptr;
};

} // namespace korvila
