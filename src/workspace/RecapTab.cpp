#include "workspace/RecapTab.h"

#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "ui/WorkspaceHero.h"
#include "workspace/PeriodPicker.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace korvila {

RecapTab::RecapTab(WorkspaceContext* page, QWidget* parent) : QWidget(parent), page_(page)
{
    setObjectName(QStringLiteral("recap-tab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new WorkspaceHero(QStringLiteral("Rekap penyaluran"),
                                        QStringLiteral("Gambaran usaha dalam satu periode"), this));
    periods_ = makePicker(this, column, recapTab);
    connect(periods_, &QComboBox::activated, this, [this](int index) {
        if (page_ && index >= 0 && index < int(periodKeys_.size())) {
            page_->setSelectedPeriod(periodKeys_[std::size_t(index)]);
        }
    });
    auto* card = new WorkspaceCard(this);
    card->setObjectName(QStringLiteral("recap-card"));
    month_ = coloredLabel({}, KorvilaColors::ink, 22, 800, card);
    month_->setObjectName(QStringLiteral("recap-month"));
    card->column()->addWidget(month_);
    metrics_ = new MetricsBlock(true, card);
    metrics_->setObjectName(QStringLiteral("recap-metrics"));
    card->column()->addWidget(metrics_);
    line_ = coloredLabel({}, KorvilaColors::mutedInk, 13, 400, card);
    line_->setObjectName(QStringLiteral("recap-line"));
    line_->setWordWrap(true);
    card->column()->addWidget(line_);
    column->addWidget(card);
    column->addStretch(1);
}

void RecapTab::refresh(const LedgerPtr& ledger)
{
    if (!page_) {
        return;
    }
    fillPicker(*page_, periods_, periodKeys_, *ledger);
    const std::string period = periodShown(*page_, *ledger);
    std::vector<SchedulePtr> schedules;
    for (const auto& schedule : page_->sortedSchedules()) {
        if (schedule->period() == period) {
            schedules.push_back(schedule);
        }
    }
    month_->setText(monthLabel(qs(period)));
    metrics_->setFigures(orders::figures(*ledger, schedules));
    line_->setText(
        QStringLiteral("%1 jadwal · setiap tabung dihitung satu kali berdasarkan jatah yang dipakai.")
            .arg(schedules.size()));
}
} // namespace korvila
