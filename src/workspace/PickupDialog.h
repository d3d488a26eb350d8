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

// "Ambil & lunasi": for a carried unit the delivery whose allotment serves it.
class PickupDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    PickupDialog(QWidget* parent, const Ledger& ledger, const OrderUnit& unit,
                 std::optional<std::string> allocation, const std::vector<PickupSlot>& candidates);
    const std::optional<std::string>& allocation() const { return allocation_; }
    // The slots offered (those with room), in the drop-down's order after its empty start.
    const std::vector<PickupSlot>& offered() const { return offered_; }
    void choose(int index);

private:
    QComboBox* slotBox_ = nullptr;
    QLabel* reason_ = nullptr;
    QPushButton* confirm_;
    std::optional<std::string> allocation_;
    std::vector<PickupSlot> offered_;
};

} // namespace korvila
