#pragma once
// The "Pengaturan" tab: the sync interval, the business settings (print and export, default
// quota, new schedules, the monthly limit of orders per NIK), the support panel, the full cylinder
// panel and the about panel. "Tutup buku bulan lama" ("close-books") starts the archiving run by
// hand after a confirmation that says what moves and how many months qualify.

#include "domain/Ledger.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace korvila {

class BookCloser;
class SecureNikLimit;
class WorkspaceCard;
class WorkspaceContext;

class SettingsTab : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsTab(WorkspaceContext* page, QWidget* parent = nullptr);
    // `ledger` may be null (the sync control works before the first refresh).
    void refresh(const LedgerPtr& ledger, bool canWrite);
    ~SettingsTab() override;

    // The monthly limit per NIK as stored for this server and business (none: off), once read.
    const std::optional<int>& nikLimit() const { return nikLimit_; }
    bool nikLimitBusy() const { return nikLimitBusy_; }
    QCoro::Task<> loadNikLimit();
    QCoro::Task<> saveNikLimit(std::optional<int> limit);
    // The archiving run the "close-books" button starts (null: the button stays disabled).
    void setBookCloser(BookCloser* closer);
    // Asks, then runs the archiving over every closed month.
    QCoro::Task<> closeBooks();

private:
    void refreshCloseBooks();

    WorkspaceContext* page_;
    QPointer<BookCloser> closer_;
    QPushButton* closeBooks_;
    QLabel* closeBooksText_;
    bool asking_ = false;
    // The closed months of `closedFor_` (computed once per ledger).
    LedgerPtr closedFor_;
    std::vector<std::string> closed_;
    QComboBox* interval_;
    QLabel* preferenceMessage_;
    QPushButton* printRow_;
    QPushButton* defaultQuota_;
    QLabel* defaultQuotaText_;
    QPushButton* addSchedules_;
    WorkspaceCard* cylinderCard_;
    QWidget* cylinderPanel_ = nullptr;
    std::unique_ptr<SecureNikLimit> limitStore_;
    std::optional<int> nikLimit_;
    bool nikLimitBusy_ = false;
    QSpinBox* nikLimitBox_;
    QLabel* nikLimitMessage_;
};

} // namespace korvila
