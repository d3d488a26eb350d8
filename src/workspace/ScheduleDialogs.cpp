/*
 * Holds the dialogs and helpers for entering quantities and adding delivery schedules.
 * newPeriodNotice builds the warning about what opening a later month does to uncollected orders
 * and remaining deliveries. parseScheduleInput turns comma-separated days and a quota into a
 * ScheduleInput. QuantityDialog and askQuantity ask for one number and return it after the dialog
 * closes. NewSchedulesDialog tracks a chosen year and month, rebuilds the carry notice whenever
 * the month or the carry box changes, and only emits saveRequested. The caller then reads the
 * fields and drives setBusy and setError.
 */
#include "workspace/ScheduleDialogs.h"

#include "ui/DialogAwait.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "workspace/OrderDialogSupport.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <chrono>

namespace korvila {

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    return coloredLabel(text, KorvilaColors::mutedInk, 12, 600, parent);
}

QString periodKey(int year, unsigned month)
{
    // The year is padded to four digits and the month to two, so 2026 and 3 give "2026_03", and
    // these keys sort correctly as strings.
    return QStringLiteral("%1_%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
}

// "a", "a dan b", "a, b dan c".
QString listed(const QStringList& items)
{
    // Zero items give an empty string, and one item gives that item alone.
    if (items.size() <= 1) {
        return items.join(QString());
    }
    // All items but the last are joined by commas, then "dan" comes before the last: {"7", "14",
    // "21"} gives "7, 14 dan 21".
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" dan ") +
           items.last();
}

} // namespace

QString newPeriodNotice(const NewPeriodEffect& effect, const QString& currentPeriod, bool carry, int year,
                        unsigned month)
{
    const QString next = monthLabel(periodKey(year, month));
    const QString current = monthLabel(currentPeriod);
    QStringList dates;
    for (const SchedulePtr& schedule : effect.stillToCome) {
        dates.append(scheduleDate(schedule->date()));
    }
    QStringList sentences;
    // The sentence about carried orders depends on whether the user chose to carry them forward.
    const auto moving = static_cast<std::int64_t>(effect.carried.size());
    if (moving > 0 && carry) {
        QString text =
            QStringLiteral("%1 pesanan belum diambil dari %2 akan dipindahkan ke jadwal pertama %3")
                .arg(moving)
                .arg(current, next);
        // When some carried orders belong to deliveries still to come this month, those deliveries
        // are named too.
        if (effect.carriedFromStillToCome > 0) {
            text += QStringLiteral(", termasuk %1 pesanan untuk penyaluran %2")
                        .arg(effect.carriedFromStillToCome)
                        .arg(listed(dates));
        }
        sentences.append(text + QLatin1Char('.'));
    } else if (moving > 0) {
        sentences.append(QStringLiteral("%1 pesanan belum diambil tetap di jadwal %2 dan tidak ikut pindah.")
                             .arg(moving)
                             .arg(current));
    }
    // Remaining deliveries are announced as closing to new orders whenever there are any, whether
    // or not orders are carried.
    if (!dates.isEmpty()) {
        sentences.append(QStringLiteral("Setelah %1 dibuat, penyaluran %2 tidak menerima pesanan baru lagi.")
                             .arg(next, listed(dates)));
    }
    // With no carried orders and no remaining deliveries the notice is an empty string.
    return sentences.join(QLatin1Char(' '));
}

std::optional<std::int64_t> parseQuantity(const QString& text)
{
    return wholeNumber(text, 1);
}

std::optional<ScheduleInput> parseScheduleInput(const QString& dates, const QString& quota, int year,
                                                unsigned month)
{
    using namespace std::chrono;
    // The month's last day is the upper bound for days, so a leap-year February allows 29 and
    // April allows 30.
    const year_month_day_last last{std::chrono::year{year}, month_day_last{std::chrono::month{month}}};
    const unsigned days = unsigned(last.day());
    ScheduleInput input;
    // One bad or out-of-range part rejects the whole input instead of being skipped; an empty
    // dates text is a single empty part and goes through the same check.
    for (const QString& part : dates.split(QLatin1Char(','))) {
        const auto day = wholeNumber(part, 1, days);
        if (!day) {
            return std::nullopt;
        }
        input.days.push_back(int(*day));
    }
    // The quota follows the same rule as any quantity.
    const auto parsedQuota = parseQuantity(quota);
    if (!parsedQuota) {
        return std::nullopt;
    }
    input.quota = *parsedQuota;
    return input;
}

// ---- quantity ---------------------------------------------------------------------------------

QuantityDialog::QuantityDialog(QWidget* parent, const QString& title, const QString& text, std::int64_t value,
                               const QString& confirmLabel)
    : KorvilaDialog(parent, title)
{
    setObjectName(QStringLiteral("quantity-dialog"));
    setMinimumWidth(420);
    showButtonFocus(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(coloredLabel(title, KorvilaColors::ink, 21, 700, this));
    if (!text.isEmpty()) {
        auto* label = coloredLabel(text, KorvilaColors::ink, 14, 400, this);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    column->addWidget(captionLabel(QStringLiteral("Jumlah tabung"), this));
    // The validator admits only digits, but it also admits an empty field; that case is caught by
    // parseQuantity on confirm.
    field_ = new QLineEdit(QString::number(value), this);
    field_->setObjectName(QStringLiteral("quantity-field"));
    field_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field_));
    field_->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Enter in the field confirms; "Batal" is pressed only when it has the focus.
    actionRow(this, buttons,
              {.backText = QStringLiteral("Batal"),
               .backKey = QStringLiteral("quantity-cancel"),
               .confirmText = confirmLabel,
               .confirmKey = QStringLiteral("quantity-confirm"),
               .onConfirm = [this] {
                   // A text that does not parse leaves the dialog open with no message, and value_
                   // is set only from a valid number.
                   if (const auto number = parseQuantity(field_->text())) {
                       value_ = number;
                       accept();
                   }
               }});
    column->addLayout(buttons);
}

QCoro::Task<std::optional<std::int64_t>> askQuantity(QuantityDialog* dialog)
{
    // The guard tells whether the dialog still exists after the await; if it was destroyed, the
    // result is empty.
    QPointer<QuantityDialog> guard(dialog);
    auto waiting = awaitDialog(dialog);
    co_await std::move(waiting);
    std::optional<std::int64_t> quantity;
    if (guard) {
        quantity = guard->value();
        // The dialog is deleted later, only after its value has been read.
        guard->deleteLater();
    }
    co_return quantity;
}

// ---- new schedules ----------------------------------------------------------------------------

NewSchedulesDialog::NewSchedulesDialog(QWidget* parent, Day today, std::int64_t defaultQuota)
    : NewSchedulesDialog(parent, today, LedgerPtr())
{
    // Without the ledger there is nothing to say about the current month.
    quota_->setText(QString::number(defaultQuota));
}

NewSchedulesDialog::NewSchedulesDialog(QWidget* parent, Day today, LedgerPtr ledger)
    : KorvilaDialog(parent, QStringLiteral("Tambah jadwal penyaluran")), today_(today),
      ledger_(std::move(ledger))
{
    setObjectName(QStringLiteral("new-schedules-dialog"));
    const std::chrono::year_month_day ymd(today);
    // The dialog starts at today's month; setMonth at the end of the constructor sets the button
    // text and notice for it.
    year_ = int(ymd.year());
    month_ = unsigned(ymd.month());

    QHBoxLayout* actions = nullptr;
    // 436 + the scroll bar's room and the margins make the dialog 500 pixels wide.
    QVBoxLayout* column = dialogFrame(this, QStringLiteral("Tambah jadwal penyaluran"), 436, &actions);
    QWidget* body = column->parentWidget();
    monthButton_ =
        new QPushButton(korvilaIcon(QStringLiteral("calendar_month"), KorvilaColors::brand), {}, body);
    monthButton_->setObjectName(QStringLiteral("schedule-month"));
    setButtonKind(monthButton_, ButtonKind::outlined);
    secondaryAction(monthButton_);
    connect(monthButton_, &QPushButton::clicked, this, &NewSchedulesDialog::pickMonth);
    column->addWidget(monthButton_, 0, Qt::AlignLeft);
    column->addWidget(captionLabel(QStringLiteral("Tanggal penyaluran"), body));
    dates_ = new QLineEdit(body);
    dates_->setObjectName(QStringLiteral("schedule-dates"));
    dates_->setPlaceholderText(QStringLiteral("Contoh: 7, 14, 21, 28"));
    dates_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(dates_);
    column->addWidget(captionLabel(QStringLiteral("Kuota tiap jadwal"), body));
    // Without a ledger the quota starts at 1, and the other constructor then overwrites it with
    // its default.
    quota_ = new QLineEdit(QString::number(ledger_ ? ledger_->defaultQuota() : 1), body);
    quota_->setObjectName(QStringLiteral("schedule-quota"));
    quota_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), quota_));
    quota_->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(quota_);
    // A check box does not wrap its text; the wrapped label beside it toggles it as well.
    const QString carryText = QStringLiteral("Teruskan pesanan belum diambil saat membuat bulan baru");
    auto* carryRow = new QHBoxLayout;
    carryRow->setSpacing(8);
    carry_ = new QCheckBox(body);
    carry_->setObjectName(QStringLiteral("carry-forward"));
    carry_->setAccessibleName(carryText);
    carry_->setChecked(true);
    carryRow->addWidget(carry_, 0, Qt::AlignTop);
    carryLabel_ = coloredLabel(carryText, KorvilaColors::ink, 14, 400, body);
    carryLabel_->setObjectName(QStringLiteral("carry-forward-label"));
    carryLabel_->setWordWrap(true);
    // The filter lets a click on the wrapped label toggle the box (see eventFilter).
    carryLabel_->installEventFilter(this);
    carryRow->addWidget(carryLabel_, 1);
    column->addLayout(carryRow);
    notice_ = warningLine(body, QStringLiteral("carry-notice"));
    column->addWidget(notice_);
    // Toggling carry changes the notice's wording, so the notice is rebuilt.
    connect(carry_, &QCheckBox::toggled, this, [this] { refreshNotice(); });
    error_ = coloredLabel({}, KorvilaColors::danger, 14, 400, body);
    error_->setObjectName(QStringLiteral("schedule-error"));
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);
    column->addStretch(1);

    save_ = actionRow(this, actions,
                      {.backText = QStringLiteral("Batal"),
                       .backKey = QStringLiteral("schedule-cancel"),
                       .confirmText = QStringLiteral("Simpan jadwal"),
                       .confirmKey = QStringLiteral("save-schedules"),
                       .onBack =
                           [this] {
                               // While busy, neither cancel nor save reacts, so the dialog is not
                               // closed or saved again during a save.
                               if (!busy_) {
                                   reject();
                               }
                           },
                       .onConfirm =
                           [this] {
                               if (!busy_) {
                                   // The dialog only announces the save; the caller reads the
                                   // fields and uses setBusy and setError.
                                   Q_EMIT saveRequested();
                               }
                           }})
                .confirm;
    // This call comes last because refreshNotice reads carry_ and notice_, which exist only from
    // this point.
    setMonth(year_, month_);
}

void NewSchedulesDialog::setMonth(int year, unsigned month)
{
    year_ = year;
    month_ = month;
    monthButton_->setText(QStringLiteral("Bulan %1/%2").arg(month).arg(year));
    refreshNotice();
}

void NewSchedulesDialog::refreshNotice()
{
    QString text;
    // Only a later month opens a new period; the current month's schedules are simply added.
    if (ledger_ && periodKey(year_, month_) > QString::fromStdString(ledger_->currentPeriod())) {
        // The effect is computed from today and recomputed on every month or carry change.
        text = newPeriodNotice(newPeriodEffect(*ledger_, today_),
                               QString::fromStdString(ledger_->currentPeriod()), carry_->isChecked(), year_,
                               month_);
    }
    showMessage(notice_, text);
}

bool NewSchedulesDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only a mouse release on the label toggles the box, once per click and only while the box is
    // enabled; the event is then consumed.
    if (watched == carryLabel_ && event->type() == QEvent::MouseButtonRelease && carry_->isEnabled()) {
        carry_->toggle();
        return true;
    }
    return KorvilaDialog::eventFilter(watched, event);
}

QString NewSchedulesDialog::carryNotice() const
{
    // The notice text counts only while it is visible in this dialog, so leftover hidden text
    // reads as empty.
    return notice_->isVisibleTo(this) ? notice_->text() : QString();
}

QString NewSchedulesDialog::datesText() const
{
    return dates_->text();
}

QString NewSchedulesDialog::quotaText() const
{
    return quota_->text();
}

bool NewSchedulesDialog::carryForward() const
{
    return carry_->isChecked();
}

void NewSchedulesDialog::setError(const QString& text)
{
    error_->setText(text);
    // An empty text hides the error line.
    error_->setVisible(!text.isEmpty());
}

QString NewSchedulesDialog::errorText() const
{
    return error_->text();
}

void NewSchedulesDialog::setBusy(bool busy)
{
    busy_ = busy;
    // Busy also stops the dialog from being dismissed, in addition to disabling save and making
    // cancel do nothing.
    setDismissible(!busy);
    save_->setEnabled(!busy);
}

void NewSchedulesDialog::pickMonth()
{
    using namespace std::chrono;
    const year_month_day today(today_);
    auto* picker = new KorvilaDialog(this, QStringLiteral("Pilih bulan"));
    picker->setObjectName(QStringLiteral("schedule-month-picker"));
    auto* column = new QVBoxLayout(picker);
    auto* calendar = new QCalendarWidget(picker);
    // The calendar starts at today, so no earlier date can be picked, and ends on 31 December five
    // years on.
    calendar->setMinimumDate(
        QDate(int(today.year()), int(unsigned(today.month())), int(unsigned(today.day()))));
    calendar->setMaximumDate(QDate(int(today.year()) + 5, 12, 31));
    // The first day of the dialog's month can lie before today in the current month; in that case
    // today is preselected instead.
    calendar->setSelectedDate(QDate(year_, int(month_), 1) < calendar->minimumDate()
                                  ? calendar->minimumDate()
                                  : QDate(year_, int(month_), 1));
    column->addWidget(calendar);
    auto* ok = new QPushButton(QStringLiteral("Pilih"), picker);
    ok->setObjectName(QStringLiteral("schedule-month-ok"));
    primaryAction(ok);
    showButtonFocus(picker);
    column->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, picker, &QDialog::accept);
    // Activating a date in the calendar accepts the picker, just as the button does.
    connect(calendar, &QCalendarWidget::activated, picker, &QDialog::accept);
    QPointer<NewSchedulesDialog> self(this);
    connect(picker, &QDialog::finished, this, [self, picker, calendar](int result) {
        if (self && result == QDialog::Accepted) {
            const QDate date = calendar->selectedDate();
            // Only the year and month of the picked date are kept; the day is dropped.
            self->setMonth(date.year(), unsigned(date.month()));
        }
        // The picker is deleted whether it was accepted or cancelled.
        picker->deleteLater();
    });
    // open() shows the picker without blocking; its result arrives through finished.
    picker->open();
}

} // namespace korvila
