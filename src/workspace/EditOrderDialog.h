#pragma once
// "Ubah pesanan": corrects one order line's name and NIK and its paid and deposited flags with
// OrderRules::editOrder through the session. The unit and its revision are those of the moment
// the dialog opened; the ledger revision is read when the first save runs, so changes to other
// lines meanwhile do not block the save but a change to this line does.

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
    QCoro::Task<> save();

private:
    void refresh();
    void refreshNikWarning();

    LedgerSessionPtr session_;
    UnitPtr unit_;
    MessageFunction message_;
    std::optional<std::int64_t> revision_;
    bool busy_ = false;
    QLineEdit* name_;
    QLineEdit* nik_;
    QCheckBox* paid_;
    QCheckBox* deposited_;
    QLabel* nikWarning_;
    QLabel* messageLine_;
    QPushButton* close_;
    QPushButton* save_;
};

} // namespace korvila
