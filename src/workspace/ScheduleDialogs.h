#pragma once
// The settings' dialogs: a number of cylinders (default quota, one schedule's quota) and the
// new delivery schedules of one month.

#include "domain/Ledger.h"
#include "domain/PeriodPreview.h"
#include "domain/Time.h"
#include "ui/KorvilaDialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvila {

// A whole number of at least 1 written with digits only (surrounding blanks allowed).
std::optional<std::int64_t> parseQuantity(const QString& text);

struct ScheduleInput
{
    std::vector<int> days;
    std::int64_t quota = 0;
};
// The days (comma separated whole numbers within the month) and the quota of the new-schedules
// dialog; none when any part is not valid (an empty dates text is one unparsable part).
std::optional<ScheduleInput> parseScheduleInput(const QString& dates, const QString& quota, int year,
                                                unsigned month);

// What creating the month `month`/`year` does to the current month, for the new-schedules
// dialog (`currentPeriod` is the ledger's): how many orders move (or stay, when `carry` is off) and which of
// this month's deliveries stop taking orders. Empty when nothing would change.
QString newPeriodNotice(const NewPeriodEffect& effect, const QString& currentPeriod, bool carry, int year,
                        unsigned month);

// "Jumlah tabung": closes with the number only when it is a whole number of at least 1.
class QuantityDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    QuantityDialog(QWidget* parent, const QString& title, const QString& text, std::int64_t value,
                   const QString& confirmLabel);
    std::optional<std::int64_t> value() const { return value_; }
    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_;
    std::optional<std::int64_t> value_;
};

// Awaits the quantity dialog, deletes it afterwards and gives the number it was closed with; none
// when it was cancelled or went away.
QCoro::Task<std::optional<std::int64_t>> askQuantity(QuantityDialog* dialog);

class NewSchedulesDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    // With the ledger the dialog also says, before anything is saved, what opening a new month
    // does to the orders of the current one.
    NewSchedulesDialog(QWidget* parent, Day today, LedgerPtr ledger);
    NewSchedulesDialog(QWidget* parent, Day today, std::int64_t defaultQuota);

    int year() const { return year_; }
    unsigned month() const { return month_; }
    void setMonth(int year, unsigned month);
    QString datesText() const;
    QString quotaText() const;
    bool carryForward() const;
    void setError(const QString& text);
    QString errorText() const;
    // The notice about the current month's orders; empty when the chosen month is not new.
    QString carryNotice() const;
    // While saving the dialog cannot be dismissed and "Simpan jadwal" does nothing.
    void setBusy(bool busy);
    bool busy() const { return busy_; }

Q_SIGNALS:
    void saveRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pickMonth();
    void refreshNotice();

    Day today_;
    LedgerPtr ledger_;
    int year_;
    unsigned month_;
    bool busy_ = false;
    QPushButton* monthButton_;
    QLineEdit* dates_;
    QLineEdit* quota_;
    QCheckBox* carry_;
    QLabel* carryLabel_;
    QLabel* notice_;
    QLabel* error_;
    QPushButton* save_;
};

} // namespace korvila
