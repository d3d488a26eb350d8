#pragma once
// The "Rekap" tab: one period (month) of the ledger, chosen with the period picker it shares
// with the history tab, summed up in figures. An archived month is read on demand and summed up
// from its archive. The figures of a month are computed once per ledger and period.

#include "domain/Ledger.h"
#include "workspace/WorkspacePanels.h"

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace korvila {

class ArchiveNotice;
class ArchiveShelf;
class MetricsBlock;
class WorkspaceCard;
class WorkspaceContext;

class RecapTab : public QWidget
{
    Q_OBJECT
public:
    explicit RecapTab(WorkspaceContext* page, QWidget* parent = nullptr);
    void refresh(const LedgerPtr& ledger);
    MetricsBlock* metrics() const { return metrics_; }
    // How often the figures were computed (benchmarks and tests).
    int computations() const { return computations_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();

    WorkspaceContext* page_;
    QPointer<ArchiveShelf> shelf_;
    QComboBox* periods_;
    std::vector<std::string> periodKeys_;
    ArchiveNotice* notice_;
    WorkspaceCard* card_;
    QLabel* month_;
    MetricsBlock* metrics_;
    QLabel* line_;
    LedgerPtr live_;
    // The figures last computed, for this ledger and period.
    LedgerPtr figuresLedger_;
    std::string figuresPeriod_;
    orders::Figures figures_;
    std::size_t scheduleCount_ = 0;
    int computations_ = 0;
};

} // namespace korvila
