#pragma once
// The order list of the today and history tabs: waiting, picked up, cancelled groups with their
// headers, or the empty card, over a row store of every unit it shows. Tiles exist only for the
// rows in view of the enclosing scroll area (and a margin around them); the list reserves the
// height of all rows, so the scroll bar covers the whole list.

#include "domain/Ledger.h"
#include "workspace/OrderRows.h"

#include <QPointer>
#include <QWidget>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

class QAbstractScrollArea;

namespace korvila {

class OrderTile;
class SectionHeader;
class WorkspaceCard;
class WorkspaceContext;

class OrderList : public QWidget
{
    Q_OBJECT
public:
    OrderList(WorkspaceContext* page, int tab, QWidget* parent = nullptr);
    // `units` already filtered and ordered. Re-keys the rows; tiles in view are reused per unit
    // id and redrawn only when their unit changed.
    void setUnits(const LedgerPtr& ledger, const std::vector<UnitPtr>& units, bool canWrite);
    // The tile of a unit the list shows, created on demand when its row is out of view (it then
    // stays until the list next places its tiles without it); null for a unit not shown.
    OrderTile* tile(const std::string& unitId) const;
    // The orders the list shows, in view or not.
    std::size_t tileCount() const { return rows_.unitCount(); }
    // The tiles that exist now (in view, in the margin, or kept because they hold the focus).
    std::size_t liveTileCount() const { return live_.size(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();
    void onScrolled();
    void watchScrollArea();
    std::pair<int, int> band() const;
    int rowHeight(std::size_t index);
    int measure(QWidget* widget) const;
    QWidget* rowWidget(const OrderRow& row) const;
    OrderTile* materialise(std::size_t index);
    void release(const std::string& unitId);
    void dropSpares(const Ledger* ledger);
    void chainFocus(const std::vector<OrderTile*>& order);

    WorkspaceContext* page_;
    int tab_;
    LedgerPtr ledger_;
    bool canWrite_ = false;
    OrderRows rows_;
    bool rowsDirty_ = true;
    bool placing_ = false;
    int reserved_ = 0;
    int minWidth_ = 0;

    WorkspaceCard* empty_;
    SectionHeader* waiting_;
    SectionHeader* picked_;
    SectionHeader* cancelled_;
    // Holds the tiles' place in the focus chain: tiles made later would otherwise join the
    // chain at the window's end. Never shown, so it never takes the focus itself.
    QWidget* focusAnchor_;

    std::unordered_map<std::string, OrderTile*> live_;
    // Hidden tiles of units out of view, newest last; reused when their row comes back.
    std::unordered_map<std::string, OrderTile*> spare_;
    std::deque<std::string> spareOrder_;
    std::vector<OrderTile*> chained_;

    // Heights measured at `measuredWidth_`: per unit, a collapsed tile (for rows not measured
    // yet), a header and the empty card.
    std::unordered_map<std::string, int> heights_;
    int measuredWidth_ = -1;
    int estimate_ = 0;
    int headerHeight_ = 0;
    int emptyHeight_ = 0;

    QPointer<QAbstractScrollArea> area_;
    std::vector<QPointer<QWidget>> watched_;
};

} // namespace korvila
