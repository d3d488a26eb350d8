#pragma once
// "Tambah pesanan": the orders of several customers for one delivery in one save. Each row is a
// customer (typed, or picked from the name suggestions) with a NIK, a number of cylinders and
// the paid and deposited chips; the save hands every row to OrderRules::addBatch through the
// session. Built for the keyboard: Tab runs name, NIK, quantity and the two chips of a row, the
// arrow keys reach the suggestions, Enter in the quantity field or on a chip goes to the next
// row (adding one after the last) with the focus on its name; Ctrl+Enter saves from anywhere.
// Empty rows after the last filled one (an Enter too many) are left out. A row that cannot be
// saved shows why at the row, which takes the focus. A NIK that someone else holds, or that looks
// impossible, is pointed out at its row but does not stop the save. Beside a NIK or a picked
// customer the row shows that person's orders this month and on this delivery; past the base's
// monthly limit per NIK the row warns and the save asks first. Closing with filled rows asks first.

#include "domain/OrderRules.h"
#include "session/LedgerSession.h"
#include "ui/KorvilaDialog.h"
#include "workspace/OrderDialogSupport.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace korvila {

class SyncStatusStrip;

class BatchOrderDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    BatchOrderDialog(LedgerSessionPtr session, std::string scheduleId, MessageFunction message,
                     QWidget* parent = nullptr);
    ~BatchOrderDialog() override;

    int rowCount() const { return static_cast<int>(rows_.size()); }
    // The rows that are saved: all but the empty rows after the last filled one (at least one).
    int savedRowCount() const;
    bool busy() const { return busy_; }
    QString message() const;
    // The rows as drafts for the rule (valid rows only make sense).
    std::vector<CustomerOrderDraft> drafts() const;
    // Sum of the quantities; a quantity that is not a whole number counts 0.
    std::int64_t total() const;
    // Every row has a name, a quantity of at least 1 and an empty or 16-digit NIK.
    bool rowsValid() const;

    void addRow();
    void removeRow(int index);
    // Picks `customer` for row `index` as a tap on its suggestion does.
    void pickCustomer(int index, const CustomerPtr& customer);
    // The suggestions row `index` shows now.
    std::vector<CustomerPtr> suggestionsOf(int index) const;
    // What row `index` shows about itself: why it cannot be saved, and a NIK held by another.
    QString rowError(int index) const;
    QString nikWarning(int index) const;
    // The person's orders so far ("Bulan ini: …") and the warning past the monthly limit; empty
    // while hidden.
    QString nikCount(int index) const;
    QString limitWarning(int index) const;

    // The base's monthly limit of orders per NIK; none is off (the default).
    void setMonthlyLimit(std::optional<int> limit);
    const std::optional<int>& monthlyLimit() const { return monthlyLimit_; }

    QCoro::Task<> save();
    QCoro::Task<> reload();
    QCoro::Task<> retry();
    QCoro::Task<> reconcile();

    // Closing (Tutup, Escape, the window's close button) asks first while rows are filled.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row;
    void buildRow(Row& row);
    void refresh();
    void refreshRow(Row& row, int index);
    void refreshSuggestions(Row& row);
    void setBusy(bool busy);
    void setMessage(const QString& text);
    void linkTabOrder();
    int indexOf(const QObject* widget) const;
    void nextRow(int index);
    bool rowEmpty(const Row& row) const;
    bool anyFilled() const;
    // Marks every row that cannot be saved and moves the focus to the first; false if none.
    bool markInvalidRows();
    // After a quota refusal: the row at which the running total passes what is left.
    void markQuotaRow();
    void setRowError(Row& row, const QString& text, QWidget* focus);
    void refreshNikWarnings();
    // The orders per person and the limit warnings of every row.
    void refreshCounts();
    // The warnings of the rows past the monthly limit, one line per row; empty when none is.
    QString overLimitSummary() const;
    void askDiscard();

    LedgerSessionPtr session_;
    std::string scheduleId_;
    MessageFunction message_;
    std::vector<std::unique_ptr<Row>> rows_;
    std::vector<std::unique_ptr<Row>> removed_;
    bool busy_ = false;
    std::optional<int> monthlyLimit_;

    QLabel* intro_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QPushButton* addRow_ = nullptr;
    QLabel* messageLine_ = nullptr;
    SyncStatusStrip* strip_ = nullptr;
    QLabel* keyHint_ = nullptr;
    QPointer<KorvilaDialog> discardQuestion_;
    bool discardConfirmed_ = false;
    QPushButton* reconcile_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* reload_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace korvila
