/*
 * Shows the chosen period's schedules as collapsible cards, each listing the orders that started
 * on or moved to that schedule. refresh stores the session's ledger; redraw fills the period
 * picker and asks the archive notice which ledger to show. It then builds or reuses an index of
 * that ledger and updates one cached card per schedule id. Cards live in cards_ for the life of
 * the tab and are only hidden when they leave the view. Whether a card is open is stored in
 * WorkspaceContext under "history-" plus the schedule id, so it survives redraws.
 */
#include "workspace/HistoryTab.h"

#include "domain/DeliveryQueries.h"
#include "ui/CustomerFormat.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "ui/WorkspaceHero.h"
#include "workspace/ArchiveNotice.h"
#include "workspace/ArchiveShelf.h"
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
        // Only a left-button release that is still inside the header counts, so pressing and then
        // dragging off the header does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            clicked_();
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> clicked_;
};

// Empty fallbacks that are returned by reference, so they must outlive every call.
const std::vector<UnitPtr> noUnits;
const std::vector<SchedulePtr> noSchedules;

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
    // The combo index maps through periodKeys_, which fillPicker refills in the same order as the
    // combo items; an index out of range is ignored.
    connect(periods_, &QComboBox::activated, this, [this](int index) {
        if (page_ && index >= 0 && index < int(periodKeys_.size())) {
            page_->setSelectedPeriod(periodKeys_[std::size_t(index)]);
        }
    });
    search_ = searchField(page, QStringLiteral("history-search"),
                          QStringLiteral("Cari nama / NIK di riwayat"), this);
    column->addWidget(search_);
    notice_ = new ArchiveNotice(this);
    column->addWidget(notice_);
    empty_ = new WorkspaceCard(this);
    empty_->setObjectName(QStringLiteral("history-empty"));
    empty_->column()->addWidget(
        coloredLabel(QStringLiteral("Belum ada jadwal pada periode ini."), KorvilaColors::mutedInk));
    column->addWidget(empty_);
    cardArea_ = new QWidget(this);
    cardColumn_ = new QVBoxLayout(cardArea_);
    cardColumn_->setContentsMargins(0, 0, 0, 0);
    cardColumn_->setSpacing(12);
    column->addWidget(cardArea_);
    column->addStretch(1);

    // With no shelf, the tab shows only the live ledger and lists no archived months.
    shelf_ = ArchiveShelf::of(page_);
    if (shelf_) {
        // Queued: a month read from memory answers inside refresh().
        connect(shelf_, &ArchiveShelf::changed, this, &HistoryTab::redraw, Qt::QueuedConnection);
    }
}

void HistoryTab::showEvent(QShowEvent* event)
{
    // Each time the tab is shown, the shelf is asked for its months; the answer comes back through
    // changed, which triggers redraw.
    if (shelf_) {
        shelf_->askMonths();
    }
    QWidget::showEvent(event);
}

const HistoryTab::Index& HistoryTab::index()
{
    // Indexes are matched by ledger pointer identity, so a new ledger object always gets a new
    // index.
    for (const Index& kept : indexes_) {
        if (kept.ledger == ledger_) {
            return kept;
        }
    }
    // When two are already kept, the oldest is dropped before the new one is made.
    if (indexes_.size() >= 2) {
        indexes_.erase(indexes_.begin());
    }
    Index& made = indexes_.emplace_back();
    made.ledger = ledger_;
    // One pass in ledger order; the stable sort below keeps that order among equals.
    for (const auto& unit : ledger_->units()) {
        if (unit->carriedOut()) {
            continue;
        }
        // A moved unit is listed under both schedules; e.g. a unit that started on S1 and now uses
        // S2 appears in S1's list and in S2's list.
        made.unitsBySchedule[unit->originalScheduleId()].push_back(unit);
        if (unit->scheduleId() != unit->originalScheduleId()) {
            made.unitsBySchedule[unit->scheduleId()].push_back(unit);
        }
    }
    for (auto& [id, units] : made.unitsBySchedule) {
        orders::sortOrdered(units);
    }
    const std::vector<SchedulePtr> byDate = schedulesByDate(*ledger_);
    // schedulesByDate is oldest first, so walking it backwards puts the latest schedule first in
    // each period.
    for (auto it = byDate.rbegin(); it != byDate.rend(); ++it) {
        made.schedulesByPeriod[(*it)->period()].push_back(*it);
    }
    return made;
}

const std::vector<UnitPtr>& HistoryTab::unitsOf(const std::string& scheduleId)
{
    const Index& shown = index();
    const auto it = shown.unitsBySchedule.find(scheduleId);
    return it == shown.unitsBySchedule.end() ? noUnits : it->second;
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
    // The stored state is flipped before the card is refilled, so fillCard below already sees the
    // new state and builds the body and list when the card opens.
    const bool expanded = !page_->isExpanded(key);
    page_->setExpanded(key, expanded);
    Card& card = it->second;
    // The ledger and permission of the last refresh: the card stays on the revision the tab shows.
    buildBody(card, scheduleId);
    // placeBody is false here so that revealBody can animate the body instead of having it shown
    // or hidden at once.
    fillCard(card, *schedule, false);
    const bool animate = !page_->animationsDisabled();
    card.chevron->turnTo(expanded, animate);
    revealBody(card.body, expanded, animate);
}

void HistoryTab::buildBody(Card& card, const std::string& scheduleId)
{
    // Returns at once if the body already exists, so calling this again never duplicates the body.
    if (card.body) {
        return;
    }
    card.body = new QWidget(card.card);
    card.body->setObjectName(QStringLiteral("history-body-") + qs(scheduleId));
    auto* bodyColumn = new QVBoxLayout(card.body);
    bodyColumn->setContentsMargins(0, 4, 0, 0);
    bodyColumn->setSpacing(10);
    auto* note =
        coloredLabel(QStringLiteral("Pesanan asal dan pesanan yang memakai jadwal ini. Carry dapat "
                                    "terlihat di jadwal asal dan tujuan; rincian asal tetap tersimpan."),
                     KorvilaColors::mutedInk, 13, 400, card.body);
    note->setWordWrap(true);
    bodyColumn->addWidget(note);
    // Kept hidden until the card is revealed or placed by fillCard.
    card.body->hide();
    card.card->column()->addWidget(card.body);
}

void HistoryTab::fillCard(Card& card, const Schedule& schedule, bool placeBody)
{
    const QString search = page_->searchText();
    const QString key = QStringLiteral("history-") + qs(schedule.id());
    const bool expanded = page_->isExpanded(key);
    if (expanded) {
        buildBody(card, schedule.id());
    }
    // A card is skipped when its ledger, search text and permission match and, if it is open, its
    // list was filled as well.
    const bool fresh = card.ledger == ledger_ && card.search == search && card.canWrite == canWrite_ &&
                       (!expanded || card.listCurrent);
    if (!fresh) {
        ++cardFills_;
        const bool filtered = !search.trimmed().isEmpty();
        std::vector<UnitPtr> units;
        for (const auto& unit : unitsOf(schedule.id())) {
            std::optional<QString> nik;
            // The NIK is only converted when there is a search to match it against.
            if (filtered && unit->nik()) {
                nik = qs(*unit->nik());
            }
            if (!filtered || matchesCustomer(qs(unit->displayName()), nik, search)) {
                units.push_back(unit);
            }
        }
        card.title->setText(scheduleDate(schedule.date()));
        QString subtitle = schedule.closed() ? QStringLiteral("Ditutup") : QStringLiteral("Terbuka");
        // The count is of units that match the search, not of every unit on the schedule.
        subtitle += QStringLiteral(" · %1 catatan").arg(units.size());
        if (filtered) {
            subtitle += QStringLiteral(" cocok");
        }
        subtitle +=
            QStringLiteral(" · %1/%2 jatah").arg(ledger_->booked(schedule.id())).arg(schedule.quota());
        card.subtitle->setText(subtitle);
        // A closed card's list waits until the card is opened.
        if (expanded) {
            if (!card.list) {
                // The order list is created the first time an open card is filled.
                card.list = new OrderList(page_, historyTab, card.body);
                card.body->layout()->addWidget(card.list);
            }
            card.list->setUnits(ledger_, units, canWrite_);
        }
        // A closed card records listCurrent false, so opening it later forces a refill even when
        // nothing else changed.
        card.listCurrent = expanded;
        card.ledger = ledger_;
        card.search = search;
        card.canWrite = canWrite_;
    }
    // A body that is still animating is left alone, so a redraw does not cut the reveal short.
    if (placeBody && card.body && !isRevealing(card.body)) {
        card.body->setVisible(expanded);
        card.chevron->turnTo(expanded, false);
    }
}

HistoryTab::Card& HistoryTab::cardFor(const std::string& id)
{
    if (auto it = cards_.find(id); it != cards_.end()) {
        return it->second;
    }
    Card card;
    card.card = new WorkspaceCard(cardArea_);
    card.card->setObjectName(QStringLiteral("history-") + qs(id));
    // The id is captured by value, so the callback still works after this function returns.
    auto* header = new CardHeader([this, id] { toggle(id); }, card.card);
    header->setObjectName(QStringLiteral("history-header-") + qs(id));
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(header);
    icon->setPixmap(korvilaIcon(QStringLiteral("calendar_month"), KorvilaColors::brand).pixmap(22, 22));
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
    card.subtitle->setObjectName(QStringLiteral("history-subtitle-") + qs(id));
    texts->addWidget(card.title);
    texts->addWidget(card.subtitle);
    head->addLayout(texts, 1);
    card.chevron = new ChevronButton(header);
    card.chevron->setObjectName(QStringLiteral("history-expand-") + qs(id));
    card.chevron->setToolTip(QStringLiteral("Buka jadwal"));
    head->addWidget(card.chevron);
    card.card->column()->addWidget(header);
    // Hidden until redraw puts it in the column.
    card.card->hide();
    connect(card.chevron, &QToolButton::clicked, this, [this, id] { toggle(id); });
    return cards_.emplace(id, card).first->second;
}

void HistoryTab::refresh(const LedgerPtr& ledger, bool canWrite)
{
    live_ = ledger;
    liveCanWrite_ = canWrite;
    redraw();
}

void HistoryTab::redraw()
{
    if (!page_ || !live_) {
        return;
    }
    WorkspaceContext& page = *page_;
    const std::vector<std::string> archived = shelf_ ? shelf_->months() : std::vector<std::string>{};
    fillPicker(page, periods_, periodKeys_, *live_, archived);
    if (search_->text() != page.searchText()) {
        search_->setText(page.searchText());
    }
    const std::string period = periodShown(page, *live_, archived);
    // When no ledger comes back, both the empty notice and the cards are hidden, and ledger_ keeps
    // its previous value.
    const LedgerPtr shown = notice_->show(shelf_, live_, period);
    if (!shown) {
        empty_->hide();
        cardArea_->hide();
        return;
    }
    ledger_ = shown;
    // An archived month is read-only, also where part of it is still live.
    canWrite_ = liveCanWrite_ && !(shelf_ && shelf_->isArchived(period));
    const Index& shownIndex = index();
    const auto found = shownIndex.schedulesByPeriod.find(period);
    const std::vector<SchedulePtr>& schedules =
        found == shownIndex.schedulesByPeriod.end() ? noSchedules : found->second;
    empty_->setVisible(schedules.empty());
    cardArea_->setVisible(!schedules.empty());
    std::vector<std::string> shownIds;
    shownIds.reserve(schedules.size());
    for (const auto& schedule : schedules) {
        // cardFor creates the card on first sight; it is filled before the column is rebuilt.
        fillCard(cardFor(schedule->id()), *schedule);
        shownIds.push_back(schedule->id());
    }
    // The column is only rebuilt when the list of ids or their order changes; taking the layout
    // items deletes the items but not the card widgets.
    if (shownIds != shown_) {
        while (QLayoutItem* item = cardColumn_->takeAt(0)) {
            delete item;
        }
        // Every previously shown card is hidden first, and the new ones are shown again; cards
        // left out stay hidden in cards_.
        for (const auto& id : shown_) {
            if (auto it = cards_.find(id); it != cards_.end()) {
                it->second.card->hide();
            }
        }
        for (const auto& id : shownIds) {
            QWidget* card = cards_.at(id).card;
            cardColumn_->addWidget(card);
            card->show();
        }
        shown_ = std::move(shownIds);
    }
}

} // namespace korvila
