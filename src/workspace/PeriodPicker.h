#pragma once
// The period picker the history and recap tabs share: one period (month) of the ledger, the
// page's selection kept valid.

#include "domain/Ledger.h"

#include <string>
#include <vector>

class QComboBox;
class QString;
class QVBoxLayout;
class QWidget;

namespace korvila {

class LedgerArchives;
class WorkspaceContext;

// The periods a picker offers: the current period, every schedule's and every archived month
// (`archived`), newest first, each once.
std::vector<std::string> pickerPeriods(const Ledger& ledger, const std::vector<std::string>& archived = {});

// The archived months the business's archives last listed; none before they answered.
std::vector<std::string> knownArchivedMonths(const LedgerArchives* archives);

// The picker's text of a period: "Maret 2026", or "Maret 2026 · arsip" for an archived month.
QString periodItemText(const std::string& period, bool archived);

// "Periode" with a calendar icon above a combo box (objectName "period-<tab>") added to `column`.
QComboBox* makePicker(QWidget* parent, QVBoxLayout* column, int tab);

// Fills the picker with the ledger's periods and the archived ones (`keys` keeps them) and selects
// the page's period, falling back to the current one. The items are rebuilt only when the list
// changed.
void fillPicker(WorkspaceContext& page, QComboBox* combo, std::vector<std::string>& keys,
                const Ledger& ledger, const std::vector<std::string>& archived = {});

// The period the tabs show: the page's selection while the ledger or the archives still have
// it, else the current period.
std::string periodShown(const WorkspaceContext& page, const Ledger& ledger,
                        const std::vector<std::string>& archived = {});

} // namespace korvila
