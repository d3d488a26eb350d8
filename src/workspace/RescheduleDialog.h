#pragma once
#include "domain/Ledger.h"
#include "domain/OrderRules.h"
#include "ui/KorvilaDialog.h"

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace korvila {

// "Pindahkan jadwal pesanan": one later open delivery for the unit; full ones are disabled.
class RescheduleDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    RescheduleDialog(QWidget* parent, const Ledger& ledger, const OrderUnit& unit,
                     const std::vector<SchedulePtr>& destinations);
    const std::optional<std::string>& choice() const { return choice_; }
    // Chooses the destination at `index` of the drop-down (0 is the empty start).
    void choose(int index);

private:
    QComboBox* target_;
    QLabel* reason_;
    QPushButton* confirm_;
    std::optional<std::string> choice_;
};

} // namespace korvila
