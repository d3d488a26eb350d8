#pragma once
// The cylinder form: the opening balance of the stock journal (the counted full and empty
// cylinders) or an adjustment of the base's own cylinders with its reason. Keys: "cylinder-full",
// "cylinder-empty", "cylinder-add" and "cylinder-remove" (the direction of an adjustment),
// "cylinder-reason", "cylinder-form-error", "cylinder-form-back", "save-cylinder-stock".
// Beside it the receipt question of a delivery, which asks how many full cylinders came.

#include "session/LedgerSession.h"
#include "ui/KorvilaDialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvila {

// What the form's fields ask for, once they are valid: counts of 0 or more and, for an
// adjustment, a reason that is not blank.
struct CylinderFormInput
{
    std::int64_t full = 0;
    std::int64_t empty = 0;
};
std::optional<CylinderFormInput> parseCylinderForm(const QString& full, const QString& empty,
                                                   const QString& reason, bool opening);

// The opening balance or the adjustment of the base's own cylinders.
class CylinderForm : public KorvilaDialog
{
    Q_OBJECT
public:
    CylinderForm(LedgerSessionPtr session, bool opening, QWidget* parent = nullptr);

    bool opening() const { return opening_; }
    bool saving() const { return saving_; }
    bool add() const;
    QString errorText() const;
    // The revision every save of this form expects; none until the first save.
    const std::optional<std::int64_t>& revision() const { return revision_; }
    QCoro::Task<> save();

private:
    void refreshControls();
    void refreshDirection();
    void setError(const QString& text);

    LedgerSessionPtr session_;
    bool opening_;
    bool saving_ = false;
    std::optional<std::int64_t> revision_;
    QLineEdit* full_;
    QLineEdit* empty_;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLineEdit* reason_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* error_;
    QPushButton* back_;
    QPushButton* save_;
};

// The number of cylinders received, once valid: 1 up to the delivery's quota.
std::optional<std::int64_t> parseReceived(const QString& text, std::int64_t quota);

// "Terima tabung isi?": the receipt of one delivery from the agent. The number received starts
// at the quota and may be lowered when the delivery came short; the text below it says what the
// swap does with that number. Accepting needs a valid number. Keys: "cylinder-confirm-dialog",
// "cylinder-received", "cylinder-received-text", "cylinder-received-error", "cylinder-confirm",
// "cylinder-confirm-back".
class ReceiptForm : public KorvilaDialog
{
    Q_OBJECT
public:
    // `delivery` names the delivery in the text ("5/3/2025").
    ReceiptForm(std::int64_t quota, const QString& delivery, QWidget* parent = nullptr);

    // The number to record; none while the field is not valid.
    std::optional<std::int64_t> received() const;

private:
    void refresh();
    void confirm();

    std::int64_t quota_;
    QLineEdit* received_;
    QLabel* text_;
    QLabel* error_;
};

} // namespace korvila
