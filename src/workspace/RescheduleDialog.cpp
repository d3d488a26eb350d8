/*
 * Lets the user move an order unit to one of the given destination schedules. Each destination is
 * listed with its remaining room, quota minus booked, and rows without room are disabled. choose
 * accepts a row only if it carries a schedule id and is enabled, then stores that id as choice_
 * and enables confirm. Confirm accepts only once a choice exists, and the caller reads it from
 * choice().
 */
#include "workspace/RescheduleDialog.h"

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

RescheduleDialog::RescheduleDialog(QWidget* parent, const Ledger& ledger, const OrderUnit& unit,
                                   const std::vector<SchedulePtr>& destinations)
    : KorvilaDialog(parent, QStringLiteral("Pindahkan jadwal pesanan"))
{
    setObjectName(QStringLiteral("reschedule-dialog"));
    QVBoxLayout* column =
        simpleDialog(this, QStringLiteral("Pindahkan jadwal pesanan"),
                     customerLabel(qs(unit.displayName())) + QStringLiteral("\nAsal pesanan tetap ") +
                         scheduleDateOf(ledger, unit.originalScheduleId()) +
                         QStringLiteral(". Kuota sumber dikembalikan dan tujuan berkurang satu tabung."),
                     480);
    // The width is also fixed on the dialog itself, so it neither grows nor shrinks with its
    // content.
    setFixedWidth(480);
    auto* label = new QLabel(QStringLiteral("Jadwal tujuan"), this);
    setTextRole(label, TextRole::bodySmall);
    column->addWidget(label);
    target_ = new QComboBox(this);
    target_->setObjectName(QStringLiteral("reschedule-target"));
    // The first entry only asks for a choice and cannot be chosen itself.
    target_->addItem(QStringLiteral("Pilih jadwal tujuan"), QString());
    setEntryEnabled(target_, 0, false);
    bool anyRoom = false;
    for (const SchedulePtr& schedule : destinations) {
        // For example, quota 10 with 10 booked gives 0, shown as "sisa 0" on a disabled row; an
        // overbooked schedule gives a negative number and is disabled too.
        const std::int64_t left = schedule->quota() - ledger.booked(schedule->id());
        target_->addItem(scheduleDate(schedule->date()) + QStringLiteral(" · sisa ") + QString::number(left),
                         qs(schedule->id()));
        setEntryEnabled(target_, target_->count() - 1, left > 0);
        // anyRoom chooses the hint: a prompt to pick, or that every destination is full.
        anyRoom = anyRoom || left > 0;
    }
    column->addWidget(target_);
    reason_ = hintLine(this, QStringLiteral("reschedule-reason"));
    showMessage(reason_, anyRoom ? QStringLiteral("Pilih jadwal tujuan untuk memindahkan pesanan ini.")
                                 : QStringLiteral("Semua jadwal berikutnya sudah penuh. Naikkan kuota jadwal "
                                                  "tujuan atau pindahkan pesanan lain lebih dulu."));
    column->addWidget(reason_);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    confirm_ = actionRow(this, row,
                         {.backText = QStringLiteral("Kembali"),
                          .backKey = QStringLiteral("reschedule-back"),
                          .confirmText = QStringLiteral("Pindahkan"),
                          .confirmKey = QStringLiteral("confirm-reschedule-order"),
                          .onConfirm =
                              [this] {
                                  if (choice_) {
                                      accept();
                                  }
                              }})
                   .confirm;
    // Confirm stays disabled until choose accepts a row.
    confirm_->setEnabled(false);
    column->addLayout(row);
    connect(target_, &QComboBox::activated, this, [this](int index) { choose(index); });
}

void RescheduleDialog::choose(int index)
{
    const QString id = target_->itemData(index).toString();
    auto* model = target_->model();
    // choose is public, so it checks the row's enabled flag in the model itself instead of relying
    // on the view to block full schedules.
    const bool enabled = model->flags(model->index(index, 0)) & Qt::ItemIsEnabled;
    // Row 0 has empty data and is disabled, and an index outside the list yields empty data, so
    // both are ignored.
    if (id.isEmpty() || !enabled) {
        return;
    }
    target_->setCurrentIndex(index);
    choice_ = id.toStdString();
    confirm_->setEnabled(true);
    showMessage(reason_, QString());
}

} // namespace korvila
