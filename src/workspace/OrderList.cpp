/*
 * Keeps tiles only for the rows near the visible part of the enclosing scroll area, yet reserves
 * the height of every row so the scroll range stays true. setUnits rebuilds the row store and
 * releases tiles of units that left it. Every scroll, resize, move, show or child layout request
 * runs place. place lays out rows from measured or estimated heights, creates or reuses tiles for
 * the rows in the band, measures them and repeats until heights settle. Tiles that leave the band
 * are hidden into a bounded spare pool keyed by unit id, and the tab order is rebuilt from a
 * hidden anchor when the live tiles change.
 */
#include "workspace/OrderList.h"

#include "ui/KorvilaTheme.h"
#include "workspace/WorkspacePanels.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace korvila {

namespace {

// Vertical gap between consecutive rows, passed to every layOut and setHeight call so row tops
// stay consistent between full and partial layouts.
constexpr int rowSpacing = 10;
// Until a list has measured a tile at its own width it takes the last one any list measured, so
// a history card opening its list reserves about the right height at once.
int guessedTileHeight = 120;
// Hidden tiles kept for reuse (a search typed and cleared, a scroll back up).
constexpr std::size_t spareLimit = 64;

} // namespace

OrderList::OrderList(WorkspaceContext* page, int tab, QWidget* parent)
    : QWidget(parent), page_(page), tab_(tab)
{
    // A fixed vertical policy makes the list take exactly the height sizeHint reports, which
    // covers all rows, not only the tiles that exist.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    empty_ = new WorkspaceCard(this);
    empty_->column()->addWidget(
        coloredLabel(QStringLiteral("Belum ada pesanan yang cocok."), KorvilaColors::mutedInk));
    waiting_ = new SectionHeader(QStringLiteral("Menunggu pengambilan"), KorvilaColors::warning,
                                 QStringLiteral("schedule"), this);
    picked_ = new SectionHeader(QStringLiteral("Sudah diambil"), KorvilaColors::success,
                                QStringLiteral("check_circle"), this);
    cancelled_ = new SectionHeader(QStringLiteral("Dibatalkan"), KorvilaColors::outline,
                                   QStringLiteral("cancel"), this);
    focusAnchor_ = new QWidget(this);
    focusAnchor_->setFocusPolicy(Qt::TabFocus);
    // All start hidden; place shows only the empty card or the headers that the current rows
    // contain.
    for (QWidget* w : {static_cast<QWidget*>(empty_), static_cast<QWidget*>(waiting_),
                       static_cast<QWidget*>(picked_), static_cast<QWidget*>(cancelled_), focusAnchor_}) {
        w->hide();
    }
}

QSize OrderList::sizeHint() const
{
    // reserved_ is the full laid-out height, so a scroll area sees the whole list even though most
    // tiles do not exist; minWidth_ stays 0 until a tile is first placed.
    return {minWidth_, reserved_};
}

QSize OrderList::minimumSizeHint() const
{
    return sizeHint();
}

void OrderList::setUnits(const LedgerPtr& ledger, const std::vector<UnitPtr>& units, bool canWrite)
{
    ledger_ = ledger;
    canWrite_ = canWrite;
    rows_.setUnits(units);
    // The row store resets tops and heights, so the next place lays out again; heights_ is kept,
    // so units measured before keep their height in the new order.
    rowsDirty_ = true;
    // Ids are collected first and released after the loop, because release erases from live_ while
    // it is being iterated.
    std::vector<std::string> gone;
    for (const auto& [id, tile] : live_) {
        if (rows_.indexOf(id) < 0) {
            gone.push_back(id);
        }
    }
    for (const auto& id : gone) {
        release(id);
    }
    // Spares whose unit the new ledger no longer finds could never come back and are deleted; with
    // a null ledger every spare goes.
    dropSpares(ledger.get());
    waiting_->setCount(rows_.groupCount(OrderRow::Kind::waitingHeader));
    picked_->setCount(rows_.groupCount(OrderRow::Kind::pickedHeader));
    cancelled_->setCount(rows_.groupCount(OrderRow::Kind::cancelledHeader));
    place();
}

OrderTile* OrderList::tile(const std::string& unitId) const
{
    if (const auto it = live_.find(unitId); it != live_.end()) {
        return it->second;
    }
    const int index = rows_.indexOf(unitId);
    if (index < 0) {
        return nullptr;
    }
    // The method is const for callers yet may create a widget; the tile made here stays live until
    // the next place leaves it out of the band.
    auto* self = const_cast<OrderList*>(this);
    OrderTile* tile = self->materialise(std::size_t(index));
    const OrderRow& row = rows_.rows()[std::size_t(index)];
    // Placed at its row and the list's current width, so a tile fetched before any place still
    // spans the list.
    tile->setGeometry(0, row.top, width(), row.height);
    return tile;
}

bool OrderList::event(QEvent* event)
{
    // A tile's size hint changed (expanded, collapsed, a reveal running): the rows under it move.
    if (event->type() == QEvent::LayoutRequest) {
        place();
    }
    return QWidget::event(event);
}

bool OrderList::eventFilter(QObject* watched, QEvent* event)
{
    // An ancestor up to the scroll area's viewport moved or changed size: other rows may be in
    // view now.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void OrderList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void OrderList::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    place();
}

void OrderList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Resolved again on each show, so a list moved under another scroll area watches the new
    // chain.
    watchScrollArea();
    place();
}

void OrderList::onScrolled()
{
    place();
}

void OrderList::watchScrollArea()
{
    QAbstractScrollArea* found = nullptr;
    std::vector<QWidget*> chain;
    // Walks up until a widget that is a scroll area's viewport, collecting every widget passed,
    // the viewport included, since a move or resize of any of them changes which rows are in view.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        chain.push_back(w);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
            area && area->viewport() == w) {
            found = area;
            break;
        }
    }
    // Outside any scroll area nothing is watched, and band then treats every row as in view.
    if (!found) {
        chain.clear();
    }
    // With the same area and chain already watched nothing changes, so repeated shows do not stack
    // event filters or connections.
    const bool same = found == area_ && chain.size() == watched_.size() &&
                      std::equal(chain.begin(), chain.end(), watched_.begin(),
                                 [](QWidget* a, const QPointer<QWidget>& b) { return a == b.data(); });
    if (same) {
        return;
    }
    for (const auto& w : watched_) {
        if (w) {
            w->removeEventFilter(this);
        }
    }
    watched_.clear();
    if (area_) {
        disconnect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, &OrderList::onScrolled);
    }
    area_ = found;
    if (!found) {
        return;
    }
    for (QWidget* w : chain) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
    }
    connect(found->verticalScrollBar(), &QScrollBar::valueChanged, this, &OrderList::onScrolled);
}

std::pair<int, int> OrderList::band() const
{
    // A hidden list has an empty band, so place releases every tile except one holding the focus.
    if (!isVisible()) {
        return {0, 0};
    }
    if (area_ && area_->viewport()->isAncestorOf(this)) {
        const QWidget* viewport = area_->viewport();
        // The viewport's top edge in list coordinates: with the list scrolled 1000 pixels down it
        // is 1000.
        const int top = mapFrom(viewport, QPoint(0, 0)).y();
        // Example: a 600-pixel viewport at top 1000 gives a margin of 300 and the band [700,
        // 1900); a viewport under 480 pixels gets the 240 floor.
        const int margin = std::max(240, viewport->height() / 2);
        return {top - margin, top + viewport->height() + margin};
    }
    // Not in a scroll area: every row is in view.
    return {0, std::numeric_limits<int>::max()};
}

int OrderList::measure(QWidget* widget) const
{
    widget->ensurePolished();
    // Width-dependent widgets are asked at measuredWidth_, the width rows are laid out for; others
    // give their size hint; the result never falls below the minimum height.
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(measuredWidth_) : -1;
    return std::max(height >= 0 ? height : widget->sizeHint().height(), widget->minimumHeight());
}

int OrderList::rowHeight(std::size_t index)
{
    const OrderRow& row = rows_.rows()[index];
    switch (row.kind) {
    case OrderRow::Kind::empty:
        // Measured once per width: place zeroes these caches when the width changes.
        if (emptyHeight_ == 0) {
            emptyHeight_ = measure(empty_);
        }
        return emptyHeight_;
    case OrderRow::Kind::unit:
        // A unit measured at this width keeps that height; otherwise the first collapsed tile's
        // height, and before any, the height last measured by any list.
        if (const auto it = heights_.find(row.unit->id()); it != heights_.end()) {
            return it->second;
        }
        return estimate_ > 0 ? estimate_ : guessedTileHeight;
    default:
        if (headerHeight_ == 0) {
            // All three headers share the waiting header's measured height.
            headerHeight_ = measure(waiting_);
        }
        return headerHeight_;
    }
}

QWidget* OrderList::rowWidget(const OrderRow& row) const
{
    switch (row.kind) {
    case OrderRow::Kind::empty:
        return empty_;
    case OrderRow::Kind::waitingHeader:
        return waiting_;
    case OrderRow::Kind::pickedHeader:
        return picked_;
    case OrderRow::Kind::cancelledHeader:
        return cancelled_;
    case OrderRow::Kind::unit:
        break;
    }
    // A unit row has a widget only while its tile is live; null otherwise.
    const auto it = live_.find(row.unit->id());
    return it == live_.end() ? nullptr : it->second;
}

OrderTile* OrderList::materialise(std::size_t index)
{
    const OrderRow& row = rows_.rows()[index];
    const std::string& id = row.unit->id();
    OrderTile* tile = nullptr;
    if (const auto it = live_.find(id); it != live_.end()) {
        tile = it->second;
    } else {
        // A spare taken back leaves spare_ but its id stays in spareOrder_; release skips such ids
        // when trimming.
        if (const auto spare = spare_.find(id); spare != spare_.end()) {
            tile = spare->second;
            spare_.erase(spare);
        } else {
            tile = new OrderTile(page_, tab_, id, this);
        }
        live_.emplace(id, tile);
    }
    // Refreshed every time, whether new, reused or already live, so it shows the ledger and write
    // permission of the last setUnits.
    tile->refresh(ledger_, row.unit, canWrite_);
    // A new or spare tile is hidden, so it gets its row's geometry before show and never appears
    // at a stale place; the floor of 0 covers the -1 width before the first place.
    if (tile->isHidden()) {
        tile->setGeometry(0, row.top, std::max(measuredWidth_, 0), row.height);
        tile->show();
    }
    return tile;
}

void OrderList::release(const std::string& unitId)
{
    const auto it = live_.find(unitId);
    if (it == live_.end()) {
        return;
    }
    OrderTile* tile = it->second;
    live_.erase(it);
    tile->hide();
    spare_[unitId] = tile;
    spareOrder_.push_back(unitId);
    // The oldest spares go; ids taken back since are skipped on the way.
    while (spare_.size() > spareLimit && !spareOrder_.empty()) {
        const std::string oldest = std::move(spareOrder_.front());
        spareOrder_.pop_front();
        if (const auto spare = spare_.find(oldest); spare != spare_.end()) {
            spare->second->deleteLater();
            spare_.erase(spare);
        }
    }
    // Ids taken back or evicted pile up in spareOrder_; past 256 entries it is compacted to the
    // ids still spare.
    if (spareOrder_.size() > 4 * spareLimit) {
        std::erase_if(spareOrder_, [this](const std::string& id) { return !spare_.contains(id); });
    }
}

void OrderList::dropSpares(const Ledger* ledger)
{
    for (auto it = spare_.begin(); it != spare_.end();) {
        if (ledger && ledger->findUnit(it->first)) {
            ++it;
        } else {
            it->second->deleteLater();
            it = spare_.erase(it);
        }
    }
}

void OrderList::chainFocus(const std::vector<OrderTile*>& order)
{
    // Starting from the hidden anchor keeps later tiles next to the list in the tab order; each
    // tile's controls follow in the order the tile gives.
    QWidget* previous = focusAnchor_;
    for (OrderTile* tile : order) {
        for (QWidget* control : tile->focusOrder()) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    chained_ = order;
}

void OrderList::place()
{
    // The guard stops re-entry from the geometry changes made below, which raise move and layout
    // events; before the first setUnits there are no rows.
    if (placing_ || rows_.rows().empty()) {
        return;
    }
    const QScopedValueRollback guard(placing_, true);
    if (width() != measuredWidth_) {
        // Heights depend on the width (pills wrap): measure again.
        measuredWidth_ = width();
        heights_.clear();
        estimate_ = headerHeight_ = emptyHeight_ = 0;
        rowsDirty_ = true;
    }
    std::pair<std::size_t, std::size_t> range{0, 0};
    // Rows measured in view may differ from the estimate and push others into or out of view:
    // a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        // Relaid with rowHeight when setUnits, a width change or a new estimate marked the rows
        // dirty.
        if (rowsDirty_) {
            rows_.layOut(rowSpacing, [this](std::size_t index) { return rowHeight(index); });
            rowsDirty_ = false;
        }
        const auto [top, bottom] = band();
        range = rows_.rowsIn(top, bottom);
        bool moved = false;
        for (std::size_t i = range.first; i < range.second; ++i) {
            if (rows_.rows()[i].kind != OrderRow::Kind::unit) {
                continue;
            }
            OrderTile* tile = materialise(i);
            const int height = measure(tile);
            heights_[tile->unit()->id()] = height;
            // The first collapsed tile sets the estimate and the shared guess: with a guess of 120
            // and a first tile of 96, the next round lays every unmeasured row at 96, and more
            // rows may then fit the band.
            if (estimate_ == 0 && !tile->expanded()) {
                estimate_ = height;
                guessedTileHeight = height;
                rowsDirty_ = true;
                moved = true;
            }
            // setHeight comes first in the expression so it runs even when moved is already true;
            // it shifts every row below.
            moved = rows_.setHeight(i, height, rowSpacing) || moved;
        }
        // Stops once a round changes no height; after four rounds the last range is used as it
        // stands.
        if (!moved) {
            break;
        }
    }

    // Tiles out of view go, except one holding the focus (scrolled away by the wheel, it keeps
    // the focus and its place).
    const QWidget* focus = QApplication::focusWidget();
    std::vector<std::string> out;
    std::vector<std::pair<int, OrderTile*>> order;
    for (const auto& [id, tile] : live_) {
        const int index = rows_.indexOf(id);
        const bool inView = index >= int(range.first) && index < int(range.second);
        // A unit no longer in the rows is released even when it holds the focus.
        if (index < 0 || (!inView && !(focus && tile->isAncestorOf(focus)))) {
            out.push_back(id);
        } else {
            order.emplace_back(index, tile);
        }
    }
    for (const auto& id : out) {
        release(id);
    }
    // live_ has no order; sorting by row index gives geometry updates and the tab chain in
    // top-to-bottom order.
    std::sort(order.begin(), order.end());
    std::vector<OrderTile*> tiles;
    for (const auto& [index, tile] : order) {
        const OrderRow& row = rows_.rows()[std::size_t(index)];
        tile->refresh(ledger_, row.unit, canWrite_);
        tile->setGeometry(0, row.top, measuredWidth_, row.height);
        tiles.push_back(tile);
    }
    for (const auto kind : {OrderRow::Kind::empty, OrderRow::Kind::waitingHeader,
                            OrderRow::Kind::pickedHeader, OrderRow::Kind::cancelledHeader}) {
        const int index = rows_.indexOfKind(kind);
        // Non-unit kinds need no unit, so a temporary row of that kind is enough to pick the
        // widget.
        QWidget* widget = rowWidget({kind, {}, 0, 0});
        if (index < 0) {
            widget->hide();
            continue;
        }
        const OrderRow& row = rows_.rows()[std::size_t(index)];
        widget->setGeometry(0, row.top, measuredWidth_, row.height);
        widget->show();
    }
    // The tab order is rebuilt only when the live tiles or their order changed.
    if (tiles != chained_) {
        chainFocus(tiles);
    }
    // The minimum width is taken once, from the first placed tile and the waiting header.
    if (minWidth_ == 0 && !tiles.empty()) {
        minWidth_ = std::max(tiles.front()->minimumSizeHint().width(), waiting_->minimumSizeHint().width());
        updateGeometry();
    }
    // updateGeometry makes the enclosing layout pick up the new reserved height, so the scroll
    // range matches all rows.
    if (const int total = rows_.totalHeight(); total != reserved_) {
        reserved_ = total;
        updateGeometry();
    }
}

} // namespace korvila
