#pragma once
// "Tukar jadwal": moves order A and a partner B found by search, each to its own target
// delivery (by default each other's), in one OrderRules::exchangeSchedules: both or neither.
// Everything shown is computed on the ledger of the moment the dialog opened. A complete NIK typed
// into the search that looks impossible is pointed out below the field.

#include "domain/OrderRules.h"
#include "session/LedgerSession.h"
#include "ui/KorvilaDialog.h"
#include "workspace/OrderDialogSupport.h"

#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QPushButton;
class QWidget;

namespace korvila {

class ExchangeDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    ExchangeDialog(LedgerSessionPtr session, UnitPtr unit, MessageFunction message,
                   QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    QString message() const;
    // What looks wrong in a complete NIK typed into the search; empty otherwise.
    QString nikWarning() const;
    // The units of the opening ledger B may be chosen from for the current search text.
    const std::vector<UnitPtr>& candidates() const { return candidates_; }
    const UnitPtr& partner() const { return partner_; }
    const std::optional<std::string>& targetOfA() const { return targetA_; }
    const std::optional<std::string>& targetOfB() const { return targetB_; }
    // Schedules a unit may move to: open, not its own, earliest first.
    std::vector<SchedulePtr> targetChoices(const OrderUnit& unit) const;
    // No schedule of the opening ledger ends above its quota after both moves.
    bool capacityFits() const;

    void choosePartner(const UnitPtr& partner);
    void clearPartner();
    void setTargets(std::optional<std::string> targetOfA, std::optional<std::string> targetOfB);
    QCoro::Task<> save();

private:
    void refreshCandidates();
    void refresh();
    void fillTargets(QComboBox* box, const OrderUnit& unit, const std::optional<std::string>& target);
    QString dateOf(const std::string& scheduleId) const;

    LedgerSessionPtr session_;
    LedgerPtr state_;
    UnitPtr a_;
    MessageFunction message_;
    UnitPtr partner_;
    std::optional<std::string> targetA_;
    std::optional<std::string> targetB_;
    std::vector<UnitPtr> candidates_;
    bool busy_ = false;

    QWidget* searchStage_;
    QLineEdit* search_;
    QLabel* nikWarning_;
    QScrollArea* list_;
    QVBoxLayout* entriesColumn_;
    std::vector<QPushButton*> entries_;
    QLabel* empty_;
    QWidget* targetStage_;
    QLabel* partnerTitle_;
    QLabel* partnerSubtitle_;
    QPushButton* change_;
    QComboBox* targetBoxA_;
    QComboBox* targetBoxB_;
    QLabel* summary_;
    QLabel* reason_ = nullptr;
    QLabel* capacity_;
    QLabel* messageLine_;
    QPushButton* back_;
    QPushButton* save_;
};

} // namespace korvila
