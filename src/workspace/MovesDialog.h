#pragma once
// The carry-over choice: when a delivery gets more orders than its quota, the user picks
// exactly `overflow` of them and a later delivery for each (or one delivery for all).

#include "domain/OrderRules.h"
#include "ui/KorvilaDialog.h"
#include "workspace/CarryDialog.h"

#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace korvila {

class MovesDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    // `destinations` sorted by date, not empty. Remainders shown are those of `ledger`.
    MovesDialog(QWidget* parent, const Ledger& ledger, const CarryPreview& preview,
                std::vector<SchedulePtr> destinations, bool oneTarget);

    const MoveChoice& selection() const { return selection_; }
    const std::string& currentDestination() const { return current_; }
    // Ticks or unticks a unit as the user would (a tick beyond the overflow is ignored).
    void setTicked(const std::string& unitId, bool ticked);
    // One-target: makes `scheduleId` the destination of every selected unit.
    void setDestination(const std::string& scheduleId);
    // Without one-target: the destination of one selected unit.
    void setUnitDestination(const std::string& unitId, const std::string& scheduleId);

private:
    struct Row
    {
        QCheckBox* check;
        QComboBox* target;
    };
    void refresh();

    std::int64_t overflow_;
    bool oneTarget_;
    std::vector<SchedulePtr> destinations_;
    std::string current_;
    MoveChoice selection_;
    std::map<std::string, Row> rows_;
    QLabel* count_;
    QPushButton* confirm_;
};

} // namespace korvila
