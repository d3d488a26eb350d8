#pragma once
// The settings' dialogs: a number of cylinders (default quota, one schedule's quota) and the
// new delivery schedules of one month.

#include "domain/Time.h"
#include "ui/KorvilaDialog.h"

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

class NewSchedulesDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    NewSchedulesDialog(QWidget* parent, Day today, std::int64_t defaultQuota);

    int year() const { return year_; }
    unsigned month() const { return month_; }
    void setMonth(int year, unsigned month);
    QString datesText() const;
    QString quotaText() const;
    bool carryForward() const;
    void setError(const QString& text);
    QString errorText() const;
    // While saving the dialog cannot be dismissed and "Simpan jadwal" does nothing.
    void setBusy(bool busy);
    bool busy() const { return busy_; }

signals:
    void saveRequested();

private:
    void pickMonth();

    Day today_;
    int year_;
    unsigned month_;
    bool busy_ = false;
    QPushButton* monthButton_;
    QLineEdit* dates_;
    QLineEdit* quota_;
    QCheckBox* carry_;
    QLabel* error_;
    QPushButton* save_;
};

} // namespace korvila
