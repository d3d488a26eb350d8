/*
 * Moves a schedule's units that are not yet picked up to another schedule, either an existing one
 * or a new one with a chosen date and quota; in date-only mode the target is always a new date for
 * the schedule. The constructor copies the session's ledger into snapshot_, lists the movable
 * units (all selected at first) and the possible destinations, and builds the widgets. Each widget
 * handler changes one piece of state (target, selection, date) and then calls refresh(), the one
 * place that redraws figures and enables controls. submit() checks the change against the
 * snapshot, asks for confirmation and saves the same change through the session, while busy_ locks
 * the dialog.
 */
#include "workspace/DeliveryChangeDialog.h"

#include "domain/DeliveryQueries.h"
#include "domain/Ids.h"
#include "domain/RuleViolation.h"
#include "ui/CustomerFormat.h"
#include "ui/DialogAwait.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "workspace/SessionRules.h"
#include "workspace/WorkspaceMessages.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

namespace korvila {

namespace {

// Splits the day point into year, month and day through year_month_day; month and day are unsigned
// in chrono, so they are cast twice to reach QDate's ints.
QDate toQDate(Day day)
{
    const std::chrono::year_month_day ymd{day};
    return QDate(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                 static_cast<int>(static_cast<unsigned>(ymd.day())));
}

// Inverse of toQDate: composes year/month/day into a sys_days day point; pickDate only calls it
// for a QDate it has checked as valid.
Day fromQDate(const QDate& date)
{
    return std::chrono::sys_days{std::chrono::year{date.year()} /
                                 std::chrono::month{static_cast<unsigned>(date.month())} /
                                 std::chrono::day{static_cast<unsigned>(date.day())}};
}

} // namespace

DeliveryChangeDialog::DeliveryChangeDialog(LedgerSessionPtr session, std::string sourceScheduleId,
                                           MessageFunction message, bool dateOnly, QWidget* parent)
    : KorvilaDialog(parent, dateOnly ? QStringLiteral("Ubah tanggal pengantaran")
                                     : QStringLiteral("Jadwalkan ulang pesanan")),
      session_(std::move(session)), message_(std::move(message)), dateOnly_(dateOnly),
      snapshot_(session_->ledger()), newScheduleId_(newKorvilaId())
{
    setObjectName(QStringLiteral("delivery-change-dialog"));
    // A missing ledger stops construction with a RuleViolation before any widget is built, so
    // every later method can dereference snapshot_.
    if (!snapshot_) {
        throw RuleViolation("LEDGER_NOT_LOADED");
    }
    source_ = snapshot_->schedule(sourceScheduleId);
    // All waiting units start selected, so confirming without touching the list moves everything
    // that has not been picked up.
    waiting_ = movableUnits(*snapshot_, source_->id());
    for (const UnitPtr& unit : waiting_) {
        selected_.push_back(unit->id());
    }
    // The fresh id stands for "new schedule"; starting on it makes the new-schedule fields the
    // first thing shown, and in date-only mode it is the only target because no combo box exists.
    targetId_ = newScheduleId_;
    const Day today = session_->today();
    if (!dateOnly_) {
        choices_ = moveDestinations(*snapshot_, today, source_->id(), false);
    }

    QHBoxLayout* actions = nullptr;
    QVBoxLayout* column = dialogFrame(this, windowTitle(), 580, &actions);
    auto* from = new QLabel(QStringLiteral("Jadwal asal: ") + dateText(source_->date()), this);
    from->setObjectName(QStringLiteral("delivery-source"));
    column->addWidget(from);

    if (!dateOnly_) {
        column->addWidget(fieldLabel(QStringLiteral("Jadwal tujuan"), this));
        targetBox_ = new QComboBox(this);
        targetBox_->setObjectName(QStringLiteral("delivery-target"));
        // The first entry carries newScheduleId_ as its data, which is how target() and refresh()
        // tell the new-schedule choice from existing schedules.
        targetBox_->addItem(QStringLiteral("Buat jadwal pengantaran baru"),
                            QString::fromStdString(newScheduleId_));
        for (const SchedulePtr& schedule : choices_) {
            // Shows free places as quota minus booked, for example quota 20 with 14 booked reads
            // "6 tersisa".
            targetBox_->addItem(dateText(schedule->date()) + QStringLiteral(" · ") +
                                    QString::number(schedule->quota() - snapshot_->booked(schedule->id())) +
                                    QStringLiteral(" tersisa"),
                                QString::fromStdString(schedule->id()));
        }
        // activated fires only on user choice, not on setCurrentIndex, so refresh() can sync the
        // box without calling setTarget again.
        connect(targetBox_, &QComboBox::activated, this,
                [this](int index) { setTarget(targetBox_->itemData(index).toString().toStdString()); });
        column->addWidget(targetBox_);
    }

    newTarget_ = new QWidget(this);
    auto* newColumn = new QVBoxLayout(newTarget_);
    newColumn->setContentsMargins(0, 0, 0, 0);
    dateButton_ = new QPushButton(korvilaIcon(QStringLiteral("calendar_month"), KorvilaColors::brand),
                                  QString(), newTarget_);
    dateButton_->setObjectName(QStringLiteral("delivery-date"));
    setButtonKind(dateButton_, ButtonKind::outlined);
    secondaryAction(dateButton_);
    connect(dateButton_, &QPushButton::clicked, this, [this] { pickDate(); });
    newColumn->addWidget(dateButton_, 0, Qt::AlignLeft);
    newColumn->addWidget(fieldLabel(QStringLiteral("Kuota jadwal tujuan"), newTarget_));
    // Prefilled with the source schedule's quota; the validator limits the text to at most six
    // digits, so empty text or zero can still reach target().
    quota_ = new QLineEdit(QString::number(source_->quota()), newTarget_);
    quota_->setObjectName(QStringLiteral("delivery-quota"));
    quota_->setInputMethodHints(Qt::ImhDigitsOnly);
    quota_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), quota_));
    // Every edit of the quota re-runs refresh(), so capacity, shortfall and the submit button
    // follow the typed value.
    connect(quota_, &QLineEdit::textChanged, this, [this] { refresh(); });
    newColumn->addWidget(quota_);
    column->addWidget(newTarget_);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("delivery-status"));
    status_->setFont(korvilaFont(14, QFont::Bold));
    column->addWidget(status_);

    if (dateOnly_) {
        auto* note = new QLabel(
            QStringLiteral(
                "Semua pesanan yang belum diambil ikut tanggal baru. Tanggal asal tetap tersimpan."),
            this);
        note->setWordWrap(true);
        column->addWidget(note);
    } else {
        selectAll_ = new QCheckBox(QStringLiteral("Pilih semua yang belum diambil"), this);
        selectAll_->setObjectName(QStringLiteral("delivery-select-all"));
        connect(selectAll_, &QCheckBox::clicked, this, [this](bool checked) { setAllSelected(checked); });
        column->addWidget(selectAll_);
        // unitChecks_ is filled in waiting_ order; refresh() indexes both with the same i, so the
        // two lists must stay parallel.
        for (const UnitPtr& unit : waiting_) {
            auto* check = new QCheckBox(
                customerLabel(QString::fromStdString(unit->displayName())) + QStringLiteral("\n") +
                    (unit->isCarry() ? QStringLiteral("Carry") : QStringLiteral("Pesanan jadwal ini")) +
                    QStringLiteral(" · Asal ") + scheduleDateOf(*snapshot_, unit->originalScheduleId()),
                this);
            check->setObjectName(QStringLiteral("delivery-select-") + QString::fromStdString(unit->id()));
            const std::string id = unit->id();
            // The unit id is captured by value because the lambda outlives the loop variable.
            connect(check, &QCheckBox::clicked, this, [this, id](bool checked) { setSelected(id, checked); });
            unitChecks_.push_back(check);
            column->addWidget(check);
        }
    }
    shortfall_ = messageLine(this, QStringLiteral("delivery-shortfall"));
    column->addWidget(shortfall_);
    reason_ = hintLine(this, QStringLiteral("delivery-reason"));
    column->addWidget(reason_);
    column->addSpacing(12);
    messageLine_ = messageLine(this, QStringLiteral("delivery-message"));
    column->addWidget(messageLine_);
    column->addStretch(1);

    const ActionButtons buttons = actionRow(this, actions,
                                            {.backText = QStringLiteral("Batal"),
                                             .backKey = QStringLiteral("delivery-cancel"),
                                             .confirmKey = QStringLiteral("preview-delivery-change"),
                                             .onConfirm = [this] { submit(); }});
    cancel_ = buttons.back;
    submit_ = buttons.confirm;
    // Sets the initial texts and enabled states before the dialog is shown.
    refresh();
}

QString DeliveryChangeDialog::dateText(Day date) const
{
    return scheduleDate(date);
}

QString DeliveryChangeDialog::message() const
{
    return messageLine_->text();
}

// An existing target is read from the snapshot and yields nothing if the snapshot no longer has
// it; a new target needs both a picked date and a quota that wholeNumber accepts.
std::optional<Schedule> DeliveryChangeDialog::target() const
{
    if (targetId_ != newScheduleId_) {
        if (const Schedule* existing = snapshot_->findSchedule(targetId_)) {
            return *existing;
        }
        return std::nullopt;
    }
    const auto quota = wholeNumber(quota_->text(), 1);
    if (!newDate_ || !quota) {
        return std::nullopt;
    }
    return Schedule(newScheduleId_, *newDate_, *quota);
}

// A new schedule offers its whole quota; an existing one offers quota minus booked, for example
// quota 10 with 7 booked gives 3.
std::optional<std::int64_t> DeliveryChangeDialog::capacity() const
{
    const auto schedule = target();
    if (!schedule) {
        return std::nullopt;
    }
    if (schedule->id() == newScheduleId_) {
        return schedule->quota();
    }
    return schedule->quota() - snapshot_->booked(schedule->id());
}

void DeliveryChangeDialog::setNewDate(Day date)
{
    newDate_ = date;
    refresh();
}

void DeliveryChangeDialog::setTarget(const std::string& scheduleId)
{
    // While a save runs, selection and target changes are ignored so the change being saved stays
    // the one shown.
    if (busy_) {
        return;
    }
    targetId_ = scheduleId;
    refresh();
}

void DeliveryChangeDialog::setSelected(const std::string& unitId, bool selected)
{
    if (busy_) {
        return;
    }
    // selected_ holds no duplicates: an id is added only when absent and removed only when
    // present.
    const auto at = std::find(selected_.begin(), selected_.end(), unitId);
    if (selected && at == selected_.end()) {
        selected_.push_back(unitId);
    } else if (!selected && at != selected_.end()) {
        selected_.erase(at);
    }
    refresh();
}

void DeliveryChangeDialog::setAllSelected(bool selected)
{
    if (busy_) {
        return;
    }
    // Replaces the selection outright, so unchecking "select all" leaves nothing selected.
    selected_.clear();
    if (selected) {
        for (const UnitPtr& unit : waiting_) {
            selected_.push_back(unit->id());
        }
    }
    refresh();
}

void DeliveryChangeDialog::refresh()
{
    const bool isNew = targetId_ == newScheduleId_;
    newTarget_->setVisible(isNew);
    dateButton_->setText(newDate_ ? dateText(*newDate_) : QStringLiteral("Pilih tanggal pengantaran baru"));
    dateButton_->setEnabled(!busy_);
    quota_->setEnabled(!busy_);
    if (targetBox_) {
        targetBox_->setEnabled(!busy_);
        // Keeps the combo box on targetId_; an id the box does not list leaves the current row as
        // it is.
        const int index = targetBox_->findData(QString::fromStdString(targetId_));
        if (index >= 0) {
            targetBox_->setCurrentIndex(index);
        }
    }
    const auto capacity = this->capacity();
    const auto count = static_cast<std::int64_t>(selected_.size());
    status_->setText(QString::number(count) + QStringLiteral(" pesanan dipilih") +
                     (capacity ? QStringLiteral(" · kapasitas tersedia ") + QString::number(*capacity) +
                                     QStringLiteral(" tabung")
                               : QString()));
    if (selectAll_) {
        // Checked only when every waiting unit is selected and at least one exists, so an empty
        // list never shows it checked.
        selectAll_->setChecked(!waiting_.empty() && count == static_cast<std::int64_t>(waiting_.size()));
        selectAll_->setEnabled(!busy_);
        for (std::size_t i = 0; i < waiting_.size(); ++i) {
            unitChecks_[i]->setChecked(std::find(selected_.begin(), selected_.end(), waiting_[i]->id()) !=
                                       selected_.end());
            unitChecks_[i]->setEnabled(!busy_);
        }
    }
    // The shortfall line appears only when the target is known, for example capacity 3 with 5
    // selected reads "Kuota kurang 2 tabung".
    showMessage(shortfall_,
                capacity && *capacity < count
                    ? QStringLiteral("Kuota kurang %1 tabung. Kurangi pilihan atau sesuaikan kuota tujuan.")
                          .arg(count - *capacity)
                    : QString());
    cancel_->setEnabled(!busy_);
    submit_->setText(busy_ ? QStringLiteral("Menyimpan…") : QStringLiteral("Periksa perubahan"));
    // Submitting needs a known capacity no smaller than the selection; moving also needs at least
    // one unit, while date-only mode accepts zero.
    submit_->setEnabled(!busy_ && capacity && *capacity >= count && (dateOnly_ || count > 0));
    // Why "Periksa perubahan" is not available yet (a shortfall has its own line above).
    QString reason;
    // No capacity means no target: with a date already picked, the quota is what is missing,
    // otherwise the date is.
    if (!capacity) {
        reason = newDate_ ? QStringLiteral("Isi kuota jadwal tujuan minimal 1.")
                          : QStringLiteral("Pilih tanggal pengantaran baru lebih dulu.");
    } else if (!dateOnly_ && count == 0) {
        reason = QStringLiteral("Pilih minimal satu pesanan untuk dipindahkan.");
    }
    showMessage(reason_, busy_ ? QString() : reason);
    // The dialog cannot be dismissed while a save is running.
    setDismissible(!busy_);
}

QCoro::Task<> DeliveryChangeDialog::pickDate()
{
    if (busy_) {
        co_return;
    }
    QPointer<DeliveryChangeDialog> self(this);
    const Day today = session_->today();
    const std::chrono::year_month_day todayParts{today};
    // The calendar runs from today to 31 December ten years ahead.
    const Day last =
        std::chrono::sys_days{(todayParts.year() + std::chrono::years{10}) / std::chrono::December / 31};
    // Opens on the picked date or a week after the source date, clamped to today: a source ten
    // days in the past gives a date three days ago, so today is shown instead.
    Day shown = newDate_ ? *newDate_ : source_->date() + std::chrono::days{7};
    if (shown < today) {
        shown = today;
    }
    auto* picker = new KorvilaDialog(this, QStringLiteral("Pilih tanggal"));
    picker->setObjectName(QStringLiteral("delivery-date-picker"));
    auto* column = new QVBoxLayout(picker);
    auto* calendar = new QCalendarWidget(picker);
    calendar->setObjectName(QStringLiteral("delivery-calendar"));
    calendar->setMinimumDate(toQDate(today));
    calendar->setMaximumDate(toQDate(last));
    calendar->setSelectedDate(toQDate(shown));
    column->addWidget(calendar);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    actionRow(picker, buttons,
              {.backText = QStringLiteral("Batal"),
               .confirmText = QStringLiteral("Pilih"),
               .confirmKey = QStringLiteral("delivery-date-ok")});
    showButtonFocus(picker);
    column->addLayout(buttons);
    // Activating a day (double-click or Enter) accepts the picker directly, as the "Pilih" button
    // does.
    connect(calendar, &QCalendarWidget::activated, picker, &QDialog::accept);
    QPointer<KorvilaDialog> guard(picker);
    auto waiting = awaitDialog(picker);
    const int answer = co_await std::move(waiting);
    // During the await the dialog or the picker may have been destroyed; the calendar is a child
    // of the picker, so both are checked before it is read.
    if (!self || !guard) {
        co_return;
    }
    const QDate picked = calendar->selectedDate();
    // The picker is deleted only after its selected date has been read.
    guard->deleteLater();
    if (answer == QDialog::Accepted && picked.isValid()) {
        self->setNewDate(fromQDate(picked));
    }
}

QCoro::Task<> DeliveryChangeDialog::submit()
{
    if (busy_) {
        co_return;
    }
    const auto target = this->target();
    if (!target) {
        showMessage(messageLine_, QStringLiteral("Pilih tanggal dan isi kuota tujuan terlebih dahulu."));
        co_return;
    }
    const bool isNew = target->id() == newScheduleId_;
    const std::optional<Schedule> newSchedule = isNew ? target : std::nullopt;
    const std::optional<std::string> targetScheduleId =
        isNew ? std::nullopt : std::optional<std::string>(target->id());
    const OrderRules rules = rulesFor(*session_);
    // The one change both the check on the opening ledger and the save apply.
    const OrderRules::RescheduleDelivery change{.expectedRevision = snapshot_->revision(),
                                                .today = session_->today(),
                                                .sourceScheduleId = source_->id(),
                                                .unitIds = selected_,
                                                .targetScheduleId = targetScheduleId,
                                                .newSchedule = newSchedule,
                                                .dateOnly = dateOnly_};
    // A dry run of the rules on the snapshot, with its result discarded, turns a rule violation
    // into a message before any confirmation is asked.
    try {
        (void)rules.rescheduleDelivery(snapshot_, change);
    } catch (const RuleViolation& violation) {
        showMessage(messageLine_, message_(violation.code()));
        co_return;
    }
    showMessage(messageLine_, QString());
    const std::int64_t count = static_cast<std::int64_t>(change.unitIds.size());
    // Free places left after the move, for example capacity 6 with 4 moved gives 2; target()
    // succeeded just above, so value_or(0) only guards the type.
    const std::int64_t remaining = capacity().value_or(0) - count;
    // Counts the source schedule's units already picked up; the number is only shown in the
    // confirmation text.
    const auto kept =
        std::count_if(snapshot_->units().begin(), snapshot_->units().end(), [&change](const UnitPtr& u) {
            return u->scheduleId() == change.sourceScheduleId && u->pickedUp();
        });

    auto* confirm = new KorvilaDialog(this, QStringLiteral("Konfirmasi perubahan pengantaran"));
    confirm->setObjectName(QStringLiteral("delivery-confirm"));
    auto* column = new QVBoxLayout(confirm);
    column->setContentsMargins(24, 20, 24, 16);
    auto* title = new QLabel(QStringLiteral("Konfirmasi perubahan pengantaran"), confirm);
    setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);
    auto* text = new QLabel(
        QStringLiteral("Dari ") + dateText(source_->date()) + QStringLiteral(" → ") +
            dateText(target->date()) + QLatin1Char('\n') + QString::number(count) +
            QStringLiteral(" pesanan / tabung dipindahkan.\nSisa kuota tujuan: ") +
            QString::number(remaining) + QStringLiteral(" tabung.\n\n") + QString::number(kept) +
            QStringLiteral(" pesanan yang sudah diambil tetap di jadwal lama, beserta rincian asli.\n"
                           "Asal pesanan dan waktu pemesanan tetap tersimpan."),
        confirm);
    text->setObjectName(QStringLiteral("delivery-confirm-text"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton* yes = actionRow(confirm, buttons,
                                 {.backText = QStringLiteral("Periksa kembali"),
                                  .backKey = QStringLiteral("delivery-confirm-back"),
                                  .confirmText = QStringLiteral("Ya, simpan perubahan"),
                                  .confirmKey = QStringLiteral("confirm-delivery-change")})
                           .confirm;
    showButtonFocus(confirm);
    column->addLayout(buttons);
    yes->setFocus(Qt::OtherFocusReason);

    QPointer<DeliveryChangeDialog> self(this);
    QPointer<KorvilaDialog> guard(confirm);
    auto asking = awaitDialog(confirm);
    const int answer = co_await std::move(asking);
    // The confirmation dialog is deleted whatever the answer, if it still exists.
    if (guard) {
        guard->deleteLater();
    }
    // Stops if the dialog is gone or hidden, the answer was not "Ya", or a save has already
    // started.
    if (!self || answer != QDialog::Accepted || !self->isVisible() || self->busy_) {
        co_return;
    }
    // A local copy of the session pointer keeps the session usable after the await even if the
    // dialog is destroyed meanwhile.
    LedgerSessionPtr session = session_;
    self->busy_ = true;
    self->refresh();
    // The save applies the same rules and change, copied into the lambda, to the ledger the
    // session passes in.
    auto saving = session->save(
        [rules, change](const LedgerPtr& ledger) { return rules.rescheduleDelivery(ledger, change); });
    const bool saved = co_await std::move(saving);
    if (!self) {
        co_return;
    }
    if (saved) {
        // result_ holds the schedule the units went to: the new schedule's id or the chosen
        // existing one.
        self->result_ = isNew ? newSchedule->id() : *targetScheduleId;
        self->accept();
        co_return;
    }
    // On failure the controls unlock and the session's error code goes through message_; with no
    // code an empty string is passed.
    self->busy_ = false;
    self->refresh();
    showMessage(self->messageLine_, self->message_(session->errorCode().value_or(std::string())));
}

} // namespace korvila
