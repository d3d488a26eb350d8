/*
 * Shows the pickup-and-settle confirmation for an order unit. The allocation is the schedule id
 * whose allotment serves the unit. For a carried unit, a drop-down of candidate slots with room
 * lets the user pick it. choose stores the picked row's schedule id and enables the confirm
 * button. Confirm accepts only once an allocation exists, and the caller reads it back through
 * allocation().
 */
#include "workspace/PickupDialog.h"

#include "ui/CustomerFormat.h"
#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "workspace/OrderDialogSupport.h"
#include "workspace/WorkspaceMessages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvila {

PickupDialog::PickupDialog(QWidget* parent, const Ledger& ledger, const OrderUnit& unit,
                           std::optional<std::string> allocation, const std::vector<PickupSlot>& candidates)
    : KorvilaDialog(parent, QStringLiteral("Ambil & lunasi")), allocation_(std::move(allocation))
{
    setObjectName(QStringLiteral("pickup-dialog"));
    QVBoxLayout* column =
        simpleDialog(this, QStringLiteral("Ambil & lunasi ") + customerLabel(qs(unit.displayName())),
                     QStringLiteral("Asal pesanan ") + scheduleDateOf(ledger, unit.originalScheduleId()) +
                         QStringLiteral(". Pengambilan ini sekaligus menandai lunas."),
                     440);
    // Only a carried unit gets a slot choice; otherwise the allocation given at construction is
    // all the dialog has.
    if (unit.isCarry()) {
        column->addWidget(
            new QLabel(QStringLiteral("Pilih tabungnya memakai jatah penyaluran tanggal berapa:"), this));
        slotBox_ = new QComboBox(this);
        slotBox_->setObjectName(QStringLiteral("pickup-slot"));
        // The first entry only asks for a choice (or says there is none) and cannot be chosen.
        slotBox_->addItem(QString(), QString());
        setEntryEnabled(slotBox_, 0, false);
        for (const PickupSlot& slot : candidates) {
            // Slots without room are skipped, so row i of the drop-down (from 1 on) is offered_[i
            // - 1].
            if (slot.available() <= 0) {
                continue;
            }
            offered_.push_back(slot);
            slotBox_->addItem(scheduleDateOf(ledger, slot.scheduleId()) +
                                  (slot.isOriginal() ? QStringLiteral(" · asal") : QString()) +
                                  (slot.isCurrent() ? QStringLiteral(" · reservasi") : QString()),
                              qs(slot.scheduleId()));
        }
        // The prompt is set after the loop because its wording depends on whether any slot had
        // room.
        slotBox_->setItemText(0, offered_.empty() ? QStringLiteral("Tidak ada jatah yang tersisa")
                                                  : QStringLiteral("Pilih tanggal penyaluran"));
        column->addWidget(slotBox_);
        // activated fires only on a user's choice, not on setCurrentIndex, so choose's own
        // setCurrentIndex call does not re-enter it.
        connect(slotBox_, &QComboBox::activated, this, [this](int index) { choose(index); });
    }
    reason_ = hintLine(this, QStringLiteral("pickup-reason"));
    // Without an allocation the hint explains the disabled confirm: no room anywhere, or a date
    // still to pick.
    if (!allocation_) {
        showMessage(reason_, offered_.empty()
                                 ? QStringLiteral("Semua penyaluran pada jalur pesanan ini sudah penuh. "
                                                  "Sesuaikan kuotanya lebih dulu.")
                                 : QStringLiteral("Pilih tanggal penyaluran untuk mengonfirmasi."));
    }
    column->addWidget(reason_);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    confirm_ = actionRow(this, row,
                         {.backText = QStringLiteral("Batal"),
                          .backKey = QStringLiteral("pickup-cancel"),
                          .confirmText = QStringLiteral("Konfirmasi ambil && lunasi"),
                          .confirmKey = QStringLiteral("confirm-pickup"),
                          .onConfirm =
                              [this] {
                                  if (allocation_) {
                                      accept();
                                  }
                              }})
                   .confirm;
    // Confirm starts enabled only when an allocation was passed in; otherwise only choose enables
    // it.
    confirm_->setEnabled(allocation_.has_value());
    column->addLayout(row);
    // Nothing to choose: the confirmation itself takes the focus, so Enter confirms.
    if (confirm_->isEnabled()) {
        confirm_->setFocus(Qt::OtherFocusReason);
    }
}

void PickupDialog::choose(int index)
{
    // Row 0 is the prompt, and a dialog without the drop-down has nothing to choose, so these
    // indexes change nothing.
    if (!slotBox_ || index <= 0 || index >= slotBox_->count()) {
        return;
    }
    slotBox_->setCurrentIndex(index);
    // The row's data is the slot's schedule id; for example, row 2 gives offered_[1]'s id.
    allocation_ = slotBox_->itemData(index).toString().toStdString();
    confirm_->setEnabled(true);
    // The "pick a date" hint is cleared once a choice is made.
    showMessage(reason_, QString());
}

} // namespace korvila
