#include "workspace/ScheduleDialogs.h"

#include "ui/DialogAwait.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "workspace/WorkspacePanels.h"

#include <QCalendarWidget>
#include <QCheckBox>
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

bool digitsOnly(const QString& text)
{
    if (text.isEmpty() || text.size() > 9) {
        return false; // nine digits keep every value far from overflow
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    return coloredLabel(text, KorvilaColors::mutedInk, 12, 600, parent);
}

} // namespace

std::optional<std::int64_t> parseQuantity(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!digitsOnly(trimmed)) {
        return std::nullopt;
    }
    const std::int64_t value = trimmed.toLongLong();
    if (value < 1) {
        return std::nullopt;
    }
    return value;
}

std::optional<ScheduleInput> parseScheduleInput(const QString& dates, const QString& quota, int year,
                                                unsigned month)
{
    using namespace std::chrono;
    const year_month_day_last last{std::chrono::year{year}, month_day_last{std::chrono::month{month}}};
    const unsigned days = unsigned(last.day());
    ScheduleInput input;
    for (const QString& part : dates.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!digitsOnly(trimmed)) {
            return std::nullopt;
        }
        const int day = trimmed.toInt();
        if (day < 1 || unsigned(day) > days) {
            return std::nullopt;
        }
        input.days.push_back(day);
    }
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
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(coloredLabel(title, KorvilaColors::ink, 21, 700, this));
    if (!text.isEmpty()) {
        auto* label = coloredLabel(text, KorvilaColors::ink, 14, 400, this);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    column->addWidget(fieldLabel(QStringLiteral("Jumlah tabung"), this));
    field_ = new QLineEdit(QString::number(value), this);
    field_->setObjectName(QStringLiteral("quantity-field"));
    field_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field_));
    field_->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Batal"), this);
    cancel->setObjectName(QStringLiteral("quantity-cancel"));
    setButtonKind(cancel, ButtonKind::text);
    auto* confirm = new QPushButton(confirmLabel, this);
    confirm->setObjectName(QStringLiteral("quantity-confirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (const auto number = parseQuantity(field_->text())) {
            value_ = number;
            accept();
        }
    });
}

// ---- new schedules ----------------------------------------------------------------------------

NewSchedulesDialog::NewSchedulesDialog(QWidget* parent, Day today, std::int64_t defaultQuota)
    : KorvilaDialog(parent, QStringLiteral("Tambah jadwal penyaluran")), today_(today)
{
    setObjectName(QStringLiteral("new-schedules-dialog"));
    setFixedWidth(500);
    const std::chrono::year_month_day ymd(today);
    year_ = int(ymd.year());
    month_ = unsigned(ymd.month());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    column->addWidget(
        coloredLabel(QStringLiteral("Tambah jadwal penyaluran"), KorvilaColors::ink, 21, 700, this));
    monthButton_ =
        new QPushButton(korvilaIcon(QStringLiteral("calendar_month"), KorvilaColors::brand), {}, this);
    monthButton_->setObjectName(QStringLiteral("schedule-month"));
    setButtonKind(monthButton_, ButtonKind::outlined);
    connect(monthButton_, &QPushButton::clicked, this, &NewSchedulesDialog::pickMonth);
    column->addWidget(monthButton_, 0, Qt::AlignLeft);
    column->addWidget(fieldLabel(QStringLiteral("Tanggal penyaluran"), this));
    dates_ = new QLineEdit(this);
    dates_->setObjectName(QStringLiteral("schedule-dates"));
    dates_->setPlaceholderText(QStringLiteral("Contoh: 7, 14, 21, 28"));
    dates_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(dates_);
    column->addWidget(fieldLabel(QStringLiteral("Kuota tiap jadwal"), this));
    quota_ = new QLineEdit(QString::number(defaultQuota), this);
    quota_->setObjectName(QStringLiteral("schedule-quota"));
    quota_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), quota_));
    quota_->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(quota_);
    carry_ = new QCheckBox(QStringLiteral("Teruskan pesanan belum diambil saat membuat bulan baru"), this);
    carry_->setObjectName(QStringLiteral("carry-forward"));
    carry_->setChecked(true);
    column->addWidget(carry_);
    error_ = coloredLabel({}, KorvilaColors::danger, 14, 400, this);
    error_->setObjectName(QStringLiteral("schedule-error"));
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Batal"), this);
    cancel->setObjectName(QStringLiteral("schedule-cancel"));
    setButtonKind(cancel, ButtonKind::text);
    save_ = new QPushButton(QStringLiteral("Simpan jadwal"), this);
    save_->setObjectName(QStringLiteral("save-schedules"));
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (!busy_) {
            reject();
        }
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (!busy_) {
            emit saveRequested();
        }
    });
    setMonth(year_, month_);
}

void NewSchedulesDialog::setMonth(int year, unsigned month)
{
    year_ = year;
    month_ = month;
    monthButton_->setText(QStringLiteral("Bulan %1/%2").arg(month).arg(year));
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
    error_->setVisible(!text.isEmpty());
}

QString NewSchedulesDialog::errorText() const
{
    return error_->text();
}

void NewSchedulesDialog::setBusy(bool busy)
{
    busy_ = busy;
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
    calendar->setMinimumDate(
        QDate(int(today.year()), int(unsigned(today.month())), int(unsigned(today.day()))));
    calendar->setMaximumDate(QDate(int(today.year()) + 5, 12, 31));
    calendar->setSelectedDate(QDate(year_, int(month_), 1) < calendar->minimumDate()
                                  ? calendar->minimumDate()
                                  : QDate(year_, int(month_), 1));
    column->addWidget(calendar);
    auto* ok = new QPushButton(QStringLiteral("Pilih"), picker);
    column->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, picker, &QDialog::accept);
    connect(calendar, &QCalendarWidget::activated, picker, &QDialog::accept);
    QPointer<NewSchedulesDialog> self(this);
    connect(picker, &QDialog::finished, this, [self, picker, calendar](int result) {
        if (self && result == QDialog::Accepted) {
            const QDate date = calendar->selectedDate();
            self->setMonth(date.year(), unsigned(date.month()));
        }
        picker->deleteLater();
    });
    picker->open();
}

} // namespace korvila
