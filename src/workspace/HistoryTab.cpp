#include "workspace/HistoryTab.h"

#include "ui/CustomerFormat.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "ui/WorkspaceHero.h"
#include "workspace/PeriodPicker.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace korvila {

namespace {

// The header row of a history card: a click anywhere on it opens or closes the card.
class CardHeader : public QWidget
{
public:
    CardHeader(std::function<void()> clicked, QWidget* parent) : QWidget(parent), clicked_(std::move(clicked))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            clicked_();
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> clicked_;
};

} // namespace

// ---- history ----------------------------------------------------------------------------------

HistoryTab::HistoryTab(WorkspaceContext* page, QWidget* parent) : QWidget(parent), page_(page)
{
    setObjectName(QStringLiteral("history-tab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(
        new WorkspaceHero(QStringLiteral("Riwayat penyaluran"),
                          QStringLiteral("Telusuri jadwal, asal pesanan, dan waktu pengambilan"), this));
    periods_ = makePicker(this, column, historyTab);
    connect(periods_, &QComboBox::activated, this, [this](int index) {
        if (page_ && index >= 0 && index < int(periodKeys_.size())) {
            page_->setSelectedPeriod(periodKeys_[std::size_t(index)]);
        }
    });
    search_ = searchField(page, QStringLiteral("history-search"),
                          QStringLiteral("Cari nama / NIK di riwayat"), this);
    column->addWidget(search_);
    empty_ = new WorkspaceCard(this);
    empty_->setObjectName(QStringLiteral("history-empty"));
    empty_->column()->addWidget(
        coloredLabel(QStringLiteral("Belum ada jadwal pada periode ini."), KorvilaColors::mutedInk));
    column->addWidget(empty_);
    cardColumn_ = new QVBoxLayout;
    cardColumn_->setSpacing(12);
    column->addLayout(cardColumn_);
    column->addStretch(1);
}

void HistoryTab::toggle(const std::string& scheduleId)
{
    if (!page_ || !ledger_) {
        return;
    }
    const Schedule* schedule = ledger_->findSchedule(scheduleId);
    const auto it = cards_.find(scheduleId);
    if (!schedule || it == cards_.end()) {
        return;
    }
    const QString key = QStringLiteral("history-") + qs(scheduleId);
    const bool expanded = !page_->isExpanded(key);
    page_->setExpanded(key, expanded);
    Card& card = it->second;
    // The ledger and permission of the last refresh: the card stays on the revision the tab shows.
    fillCard(card, ledger_, *schedule, canWrite_, false);
    const bool animate = !page_->animationsDisabled();
    card.chevron->turnTo(expanded, animate);
    revealBody(card.body, expanded, animate);
}

void HistoryTab::fillCard(Card& card, const LedgerPtr& ledger, const Schedule& schedule, bool canWrite,
                          bool placeBody)
{
    const QString search = page_->searchText();
    std::vector<UnitPtr> units;
    for (const auto& unit : ledger->units()) {
        if (!unit->carriedOut() &&
            (unit->originalScheduleId() == schedule.id() || unit->scheduleId() == schedule.id())) {
            std::optional<QString> nik;
            if (unit->nik()) {
                nik = qs(*unit->nik());
            }
            if (search.trimmed().isEmpty() || matchesCustomer(qs(unit->displayName()), nik, search)) {
                units.push_back(unit);
            }
        }
    }
    orders::sortOrdered(units);
    card.title->setText(scheduleDate(schedule.date()));
    QString subtitle = schedule.closed() ? QStringLiteral("Ditutup") : QStringLiteral("Terbuka");
    subtitle += QStringLiteral(" · %1 catatan").arg(units.size());
    if (!search.trimmed().isEmpty()) {
        subtitle += QStringLiteral(" cocok");
    }
    subtitle += QStringLiteral(" · %1/%2 jatah").arg(ledger->booked(schedule.id())).arg(schedule.quota());
    card.subtitle->setText(subtitle);
    const bool expanded = page_->isExpanded(QStringLiteral("history-") + qs(schedule.id()));
    if (expanded) {
        if (!card.list) {
            card.list = new OrderList(page_, historyTab, card.body);
            card.body->layout()->addWidget(card.list);
        }
        card.list->setUnits(ledger, units, canWrite);
    }
    if (placeBody && !isRevealing(card.body)) {
        card.body->setVisible(expanded);
        card.chevron->turnTo(expanded, false);
    }
}

void HistoryTab::refresh(const LedgerPtr& ledger, bool canWrite)
{
    if (!page_) {
        return;
    }
    ledger_ = ledger;
    canWrite_ = canWrite;
    WorkspaceContext& page = *page_;
    fillPicker(page, periods_, periodKeys_, *ledger);
    if (search_->text() != page.searchText()) {
        search_->setText(page.searchText());
    }
    const std::string period = periodShown(page, *ledger);
    std::vector<SchedulePtr> schedules;
    for (const auto& schedule : page.sortedSchedules()) {
        if (schedule->period() == period) {
            schedules.push_back(schedule);
        }
    }
    std::reverse(schedules.begin(), schedules.end());
    empty_->setVisible(schedules.empty());
    std::vector<std::string> shown;
    for (const auto& schedule : schedules) {
        auto it = cards_.find(schedule->id());
        if (it == cards_.end()) {
            Card card{};
            card.card = new WorkspaceCard(this);
            card.card->setObjectName(QStringLiteral("history-") + qs(schedule->id()));
            const std::string id = schedule->id();
            auto* header = new CardHeader([this, id] { toggle(id); }, card.card);
            header->setObjectName(QStringLiteral("history-header-") + qs(id));
            auto* head = new QHBoxLayout(header);
            head->setContentsMargins(0, 0, 0, 0);
            auto* icon = new QLabel(header);
            icon->setPixmap(
                korvilaIcon(QStringLiteral("calendar_month"), KorvilaColors::brand).pixmap(22, 22));
            icon->setFixedSize(40, 40);
            icon->setAlignment(Qt::AlignCenter);
            icon->setAutoFillBackground(true);
            QPalette palette = icon->palette();
            palette.setColor(QPalette::Window, KorvilaColors::soft(KorvilaColors::brand));
            icon->setPalette(palette);
            head->addWidget(icon);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            card.title = coloredLabel({}, KorvilaColors::ink, 19, 800, header);
            card.subtitle = coloredLabel({}, KorvilaColors::mutedInk, 13, 400, header);
            card.subtitle->setObjectName(QStringLiteral("history-subtitle-") + qs(schedule->id()));
            texts->addWidget(card.title);
            texts->addWidget(card.subtitle);
            head->addLayout(texts, 1);
            card.chevron = new ChevronButton(header);
            card.chevron->setObjectName(QStringLiteral("history-expand-") + qs(id));
            card.chevron->setToolTip(QStringLiteral("Buka jadwal"));
            head->addWidget(card.chevron);
            card.card->column()->addWidget(header);
            card.body = new QWidget(card.card);
            card.body->setObjectName(QStringLiteral("history-body-") + qs(id));
            auto* bodyColumn = new QVBoxLayout(card.body);
            bodyColumn->setContentsMargins(0, 4, 0, 0);
            bodyColumn->setSpacing(10);
            auto* note = coloredLabel(
                QStringLiteral("Pesanan asal dan pesanan yang memakai jadwal ini. Carry dapat "
                               "terlihat di jadwal asal dan tujuan; rincian asal tetap tersimpan."),
                KorvilaColors::mutedInk, 13, 400, card.body);
            note->setWordWrap(true);
            bodyColumn->addWidget(note);
            card.body->hide();
            card.card->column()->addWidget(card.body);
            connect(card.chevron, &QToolButton::clicked, this, [this, id] { toggle(id); });
            it = cards_.emplace(id, card).first;
        }
        fillCard(it->second, ledger, *schedule, canWrite);
        shown.push_back(schedule->id());
    }
    if (shown != shown_) {
        while (QLayoutItem* item = cardColumn_->takeAt(0)) {
            delete item;
        }
        for (auto& [id, card] : cards_) {
            card.card->hide();
        }
        for (const auto& id : shown) {
            cardColumn_->addWidget(cards_.at(id).card);
            cards_.at(id).card->show();
        }
        shown_ = std::move(shown);
    }
}

} // namespace korvila
