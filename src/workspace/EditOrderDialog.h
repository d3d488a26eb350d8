#pragma once
// "Ubah pesanan": corrects one order line's name and NIK and its paid and deposited flags with
// OrderRules::editOrder through the session. The unit and its revision are those of the moment
// the dialog opened; the ledger revision is read when the first save runs, so changes to other
// lines meanwhile do not block the save but a change to this line does. Below the NIK the dialog
// warns about a NIK that looks impossible or that another customer holds, shows that person's
// orders this month and on this delivery, and asks before saving a NIK that passes the base's
// monthly limit.

#include "domain/OrderRules.h"
#include "session/LedgerSession.h"
#include "ui/KorvilaDialog.h"
#include "workspace/OrderDialogSupport.h"

#include <QCoro/QCoroTask>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvila {

class EditOrderDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    EditOrderDialog(LedgerSessionPtr session, UnitPtr unit, MessageFunction message,
                    QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    QString message() const;
    // The warning shown when the typed NIK belongs to another customer; empty otherwise.
    QString nikWarning() const;
    // The person's orders with this one ("Bulan ini: …") and the warning past the monthly limit.
    QString nikCount() const;
    QString limitWarning() const;
    // The base's monthly limit of orders per NIK; none is off (the default).
    void setMonthlyLimit(std::optional<int> limit);
    QCoro::Task<> save();

private:
    void refresh();
    void refreshNikWarning();
    void refreshCount();

    LedgerSessionPtr session_;
    UnitPtr unit_;
    MessageFunction message_;
    std::optional<std::int64_t> revision_;
    bool busy_ = false;
    std::optional<int> monthlyLimit_;
    QLineEdit* name_;
    QLineEdit* nik_;
    QCheckBox* paid_;
    QCheckBox* deposited_;
    QLabel* nikWarning_;
    QLabel* nikCount_;
    QLabel* limitWarning_;
    QLabel* messageLine_;
    QPushButton* close_;
    QPushButton* save_;
};

} // namespace korvila
