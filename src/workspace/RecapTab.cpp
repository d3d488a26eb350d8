/*
 * Shows the recap of one period: a picker row, an archive notice and a card with the month, its
 * figures and a schedule count. refresh stores the live ledger and redraws. redraw fills the
 * picker from the ledger and the shelf's archived months, asks the notice which ledger holds the
 * period, and hides the card when it gets none. Figures are recomputed only when the ledger or
 * period differs from the last computation. Choosing a row writes the period to the shared page
 * context.
 */
#include "workspace/RecapTab.h"

#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "ui/WorkspaceHero.h"
#include "workspace/ArchiveNotice.h"
#include "workspace/ArchiveShelf.h"
#include "workspace/PeriodPicker.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"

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
        // periodKeys_ is the row-to-period list fillPicker keeps, so an index outside it is
        // ignored.
        if (page_ && index >= 0 && index < int(periodKeys_.size())) {
            page_->setSelectedPeriod(periodKeys_[std::size_t(index)]);
        }
    });
    notice_ = new ArchiveNotice(this);
    column->addWidget(notice_);
    card_ = new WorkspaceCard(this);
    card_->setObjectName(QStringLiteral("recap-card"));
    month_ = coloredLabel({}, KorvilaColors::ink, 22, 800, card_);
    month_->setObjectName(QStringLiteral("recap-month"));
    card_->column()->addWidget(month_);
    metrics_ = new MetricsBlock(true, card_);
    metrics_->setObjectName(QStringLiteral("recap-metrics"));
    card_->column()->addWidget(metrics_);
    line_ = coloredLabel({}, KorvilaColors::mutedInk, 13, 400, card_);
    line_->setObjectName(QStringLiteral("recap-line"));
    line_->setWordWrap(true);
    card_->column()->addWidget(line_);
    column->addWidget(card_);
    column->addStretch(1);

    shelf_ = ArchiveShelf::of(page_);
    if (shelf_) {
        // Queued: a month read from memory answers inside refresh().
        connect(shelf_, &ArchiveShelf::changed, this, &RecapTab::redraw, Qt::QueuedConnection);
    }
}

void RecapTab::showEvent(QShowEvent* event)
{
    if (shelf_) {
        // Showing the tab asks the shelf for its months, so the picker can list archived ones.
        shelf_->askMonths();
    }
    QWidget::showEvent(event);
}

void RecapTab::refresh(const LedgerPtr& ledger)
{
    live_ = ledger;
    redraw();
}

void RecapTab::redraw()
{
    // Nothing is drawn before refresh has handed over a ledger.
    if (!page_ || !live_) {
        return;
    }
    const std::vector<std::string> archived = shelf_ ? shelf_->months() : std::vector<std::string>{};
    fillPicker(*page_, periods_, periodKeys_, *live_, archived);
    const std::string period = periodShown(*page_, *live_, archived);
    // notice_ returns the ledger to sum up for this period, or null; with null the card is hidden
    // and the figures stay as they were.
    const LedgerPtr ledger = notice_->show(shelf_, live_, period);
    card_->setVisible(bool(ledger));
    if (!ledger) {
        return;
    }
    // Caching on the ledger pointer and the period lets redraws from the picker or shelf reuse
    // figures_; computations_ counts each real computation.
    if (ledger != figuresLedger_ || period != figuresPeriod_) {
        std::vector<SchedulePtr> schedules;
        for (const auto& schedule : ledger->schedules()) {
            // Only schedules whose period equals the shown one are summed.
            if (schedule->period() == period) {
                schedules.push_back(schedule);
            }
        }
        figures_ = orders::figures(*ledger, schedules);
        scheduleCount_ = schedules.size();
        figuresLedger_ = ledger;
        figuresPeriod_ = period;
        ++computations_;
    }
    month_->setText(monthLabel(qs(period)));
    metrics_->setFigures(figures_);
    line_->setText(
        QStringLiteral("%1 jadwal · setiap tabung dihitung satu kali berdasarkan jatah yang dipakai.")
            .arg(scheduleCount_));
}

} // namespace korvila
