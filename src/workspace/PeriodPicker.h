#pragma once
// The period picker the history and recap tabs share: one period (month) of the ledger, the
// page's selection kept valid.

#include "domain/Ledger.h"

#include <string>
#include <vector>

class QComboBox;
class QVBoxLayout;
class QWidget;

namespace korvila {

class WorkspaceContext;

// The periods a picker offers: the current period, then every schedule's, newest first.
std::vector<std::string> pickerPeriods(const Ledger& ledger);

// "Periode" with a calendar icon above a combo box (objectName "period-<tab>") added to `column`.
QComboBox* makePicker(QWidget* parent, QVBoxLayout* column, int tab);

// Fills the picker with the ledger's periods (`keys` keeps them) and selects the page's period,
// falling back to the current one.
void fillPicker(WorkspaceContext& page, QComboBox* combo, std::vector<std::string>& keys,
                const Ledger& ledger);

// The period the tabs show: the page's selection while the ledger still has it, else the
// current period.
std::string periodShown(const WorkspaceContext& page, const Ledger& ledger);

} // namespace korvila
