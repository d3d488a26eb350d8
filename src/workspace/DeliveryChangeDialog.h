#pragma once
// Moves orders away from one delivery: with `dateOnly` the whole delivery goes to a new date
// ("Ubah tanggal pengantaran"), otherwise the operator picks the units and a new or existing
// target ("Jadwalkan ulang pesanan"). The choice is checked once by
// OrderRules::rescheduleDelivery on the opening ledger, confirmed with its numbers, and then
// saved through the session with the same inputs and the opening ledger's revision.

#include "domain/OrderRules.h"
#include "session/LedgerSession.h"
#include "ui/KorvilaDialog.h"
#include "workspace/OrderDialogSupport.h"

#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvila {

class DeliveryChangeDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    DeliveryChangeDialog(LedgerSessionPtr session, std::string sourceScheduleId, MessageFunction message,
                         bool dateOnly, QWidget* parent = nullptr);

    // The target schedule's id once the change was saved.
    const std::optional<std::string>& savedTarget() const { return result_; }
    bool busy() const { return busy_; }
    QString message() const;
    const std::string& newScheduleId() const { return newScheduleId_; }
    const std::vector<std::string>& selected() const { return selected_; }
    const std::string& targetId() const { return targetId_; }
    // The target: an existing schedule, or the new one when a date and a quota >= 1 are given.
    std::optional<Schedule> target() const;
    // Free places of the target; none without a target.
    std::optional<std::int64_t> capacity() const;
    // The schedules an existing target may be (reschedule mode).
    const std::vector<SchedulePtr>& targetChoices() const { return choices_; }

    void setNewDate(Day date);
    void setTarget(const std::string& scheduleId);
    void setSelected(const std::string& unitId, bool selected);
    void setAllSelected(bool selected);
    // The date picker; stores the picked day unless cancelled.
    QCoro::Task<> pickDate();
    // "Periksa perubahan": check, confirmation, save.
    QCoro::Task<> submit();

private:
    void refresh();
    QString dateText(Day date) const;

    LedgerSessionPtr session_;
    MessageFunction message_;
    bool dateOnly_;
    LedgerPtr snapshot_;
    SchedulePtr source_;
    std::vector<UnitPtr> waiting_;
    std::string newScheduleId_;
    std::vector<SchedulePtr> choices_;
    std::vector<std::string> selected_;
    std::string targetId_;
    std::optional<Day> newDate_;
    std::optional<std::string> result_;
    bool busy_ = false;

    QComboBox* targetBox_ = nullptr;
    QWidget* newTarget_ = nullptr;
    QPushButton* dateButton_ = nullptr;
    QLineEdit* quota_ = nullptr;
    QLabel* status_ = nullptr;
    QCheckBox* selectAll_ = nullptr;
    std::vector<QCheckBox*> unitChecks_;
    QLabel* shortfall_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* messageLine_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* submit_ = nullptr;
};

} // namespace korvila
