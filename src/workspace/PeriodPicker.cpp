#include "workspace/PeriodPicker.h"

#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace korvila {

std::vector<std::string> pickerPeriods(const Ledger& ledger)
{
    std::vector<std::string> periods{ledger.currentPeriod()};
    for (const auto& schedule : ledger.schedules()) {
        std::string period = schedule->period();
        if (std::find(periods.begin(), periods.end(), period) == periods.end()) {
            periods.push_back(std::move(period));
        }
    }
    std::sort(periods.begin(), periods.end(), std::greater<>());
    return periods;
}

// The period picker: "Periode" with a calendar icon; keeps the page's selection valid.
QComboBox* makePicker(QWidget* parent, QVBoxLayout* column, int tab)
{
    auto* label = new QHBoxLayout;
    auto* icon = new QLabel(parent);
    icon->setPixmap(korvilaIcon(QStringLiteral("calendar_month"), KorvilaColors::brand).pixmap(18, 18));
    label->addWidget(icon);
    label->addWidget(coloredLabel(QStringLiteral("Periode"), KorvilaColors::mutedInk, 12, 600, parent));
    label->addStretch(1);
    column->addLayout(label);
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("period-%1").arg(tab));
    column->addWidget(combo);
    return combo;
}

// Fills the picker; returns the selected period (falling back to the current one).
void fillPicker(WorkspaceContext& page, QComboBox* combo, std::vector<std::string>& keys,
                const Ledger& ledger)
{
    std::vector<std::string> periods = pickerPeriods(ledger);
    if (periods != keys) {
        combo->blockSignals(true);
        combo->clear();
        for (const auto& period : periods) {
            combo->addItem(monthLabel(qs(period)));
        }
        combo->blockSignals(false);
        keys = periods;
    }
    const auto& selected = page.selectedPeriod();
    const auto it = selected ? std::find(keys.begin(), keys.end(), *selected) : keys.end();
    combo->setCurrentIndex(it == keys.end() ? 0 : int(it - keys.begin()));
}

std::string periodShown(const WorkspaceContext& page, const Ledger& ledger)
{
    const auto periods = pickerPeriods(ledger);
    const auto& selected = page.selectedPeriod();
    if (selected && std::find(periods.begin(), periods.end(), *selected) != periods.end()) {
        return *selected;
    }
    return ledger.currentPeriod();
}

} // namespace korvila
