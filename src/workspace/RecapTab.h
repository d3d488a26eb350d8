#pragma once
// The "Rekap" tab: one period (month) of the ledger, chosen with the period picker it shares
// with the history tab, summed up in figures.

#include "domain/Ledger.h"

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace korvila {

class MetricsBlock;
class WorkspaceContext;

class RecapTab : public QWidget
{
    Q_OBJECT
public:
    explicit RecapTab(WorkspaceContext* page, QWidget* parent = nullptr);
    void refresh(const LedgerPtr& ledger);
    MetricsBlock* metrics() const { return metrics_; }

private:
    WorkspaceContext* page_;
    QComboBox* periods_;
    std::vector<std::string> periodKeys_;
    QLabel* month_;
    MetricsBlock* metrics_;
    QLabel* line_;
};

} // namespace korvila
