/*
 * Builds and keeps in step the month picker the history and recap tabs share. pickerPeriods merges
 * the ledger's current period, each schedule's period and the archived months into one descending
 * list with no duplicates. fillPicker turns that list into combo items and stores it in the
 * caller's keys vector, whose indexes match the combo's rows, so an activated row maps back to a
 * period key. periodShown checks the page's selection against the same list to decide which period
 * a tab displays.
 */
#include "workspace/PeriodPicker.h"

#include "session/LedgerArchives.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace korvila {

std::vector<std::string> pickerPeriods(const Ledger& ledger, const std::vector<std::string>& archived)
{
    // The current period is listed even when no schedule belongs to it yet.
    std::vector<std::string> periods{ledger.currentPeriod()};
    for (const auto& schedule : ledger.schedules()) {
        periods.push_back(schedule->period());
    }
    periods.insert(periods.end(), archived.begin(), archived.end());
    // Keys are compared as strings, so with zero-padded keys such as "2026_03" descending order is
    // newest first; sorting also puts equal keys next to each other for unique.
    std::sort(periods.begin(), periods.end(), std::greater<>());
    // unique drops only adjacent duplicates, so a month that is both scheduled and archived stays
    // once.
    periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
    return periods;
}

std::vector<std::string> knownArchivedMonths(const LedgerArchives* archives)
{
    if (!archives) {
        return {};
    }
    // An empty optional from knownMonths counts as no archived months.
    return archives->knownMonths().value_or(std::vector<std::string>{});
}

QString periodItemText(const std::string& period, bool archived)
{
    const QString label = monthLabel(qs(period));
    return archived ? label + QStringLiteral(" · arsip") : label;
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
                const Ledger& ledger, const std::vector<std::string>& archived)
{
    std::vector<std::string> periods = pickerPeriods(ledger, archived);
    // An archived month keeps its key when it is listed, so the texts are compared as well.
    QStringList texts;
    for (const auto& period : periods) {
        texts << periodItemText(period,
                                std::find(archived.begin(), archived.end(), period) != archived.end());
    }
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) {
        shown << combo->itemText(i);
    }
    // Texts are compared as well because a month can become archived without its key changing,
    // which alters only the row's suffix.
    if (periods != keys || texts != shown) {
        // Signals are blocked so clearing and refilling emit no index changes while the items are
        // replaced.
        combo->blockSignals(true);
        combo->clear();
        combo->addItems(texts);
        combo->blockSignals(false);
        keys = periods;
    }
    const auto& selected = page.selectedPeriod();
    const auto it = selected ? std::find(keys.begin(), keys.end(), *selected) : keys.end();
    // With no selection, or a selection no longer listed, row 0 (the newest period) is shown; the
    // page's selection itself is left unchanged.
    combo->setCurrentIndex(it == keys.end() ? 0 : int(it - keys.begin()));
}

std::string periodShown(const WorkspaceContext& page, const Ledger& ledger,
                        const std::vector<std::string>& archived)
{
    const auto periods = pickerPeriods(ledger, archived);
    const auto& selected = page.selectedPeriod();
    if (selected && std::find(periods.begin(), periods.end(), *selected) != periods.end()) {
        return *selected;
    }
    return ledger.currentPeriod();
}

} // namespace korvila
