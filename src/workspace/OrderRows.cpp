/*
 * Builds the flat row list of an order list: units grouped into waiting, picked-up and cancelled
 * sections behind their headers, or a single empty row, with maps from unit id and from each
 * non-unit kind to a row index. layOut fills tops and heights, setHeight adjusts one row and those
 * below it, and rowsIn binary-searches the tops to find the rows in a band.
 */
#include "workspace/OrderRows.h"

#include <algorithm>
#include <iterator>

namespace korvila {

void OrderRows::setUnits(const std::vector<UnitPtr>& units)
{
    rows_.clear();
    byId_.clear();
    // The counts decide which headers appear; cancelled wins over picked up, and the group
    // predicates below test in the same order.
    waiting_ = picked_ = cancelled_ = 0;
    std::fill(std::begin(kindRows_), std::end(kindRows_), -1);
    for (const auto& unit : units) {
        if (unit->cancelled()) {
            ++cancelled_;
        } else if (unit->pickedUp()) {
            ++picked_;
        } else {
            ++waiting_;
        }
    }
    // No units gives one empty row at index 0 and no headers, so the header entries of kindRows_
    // stay -1.
    if (units.empty()) {
        kindRows_[0] = 0;
        rows_.push_back({OrderRow::Kind::empty, {}, 0, 0});
        return;
    }
    rows_.reserve(units.size() + 3);
    auto group = [&](OrderRow::Kind header, int count, auto belongs) {
        if (count == 0) {
            return;
        }
        // kindRows_ is indexed by the kind's value, 0 for empty through 3 for cancelled; the unit
        // kind has no slot, which indexOfKind checks.
        kindRows_[int(header)] = int(rows_.size());
        rows_.push_back({header, {}, 0, 0});
        for (const auto& unit : units) {
            if (belongs(*unit)) {
                byId_.emplace(unit->id(), rows_.size());
                rows_.push_back({OrderRow::Kind::unit, unit, 0, 0});
            }
        }
    };
    group(OrderRow::Kind::waitingHeader, waiting_,
          [](const OrderUnit& unit) { return !unit.cancelled() && !unit.pickedUp(); });
    group(OrderRow::Kind::pickedHeader, picked_,
          [](const OrderUnit& unit) { return !unit.cancelled() && unit.pickedUp(); });
    group(OrderRow::Kind::cancelledHeader, cancelled_,
          [](const OrderUnit& unit) { return unit.cancelled(); });
}

int OrderRows::groupCount(OrderRow::Kind header) const
{
    switch (header) {
    case OrderRow::Kind::waitingHeader:
        return waiting_;
    case OrderRow::Kind::pickedHeader:
        return picked_;
    case OrderRow::Kind::cancelledHeader:
        return cancelled_;
    default:
        return 0;
    }
}

int OrderRows::indexOfKind(OrderRow::Kind kind) const
{
    return kind == OrderRow::Kind::unit ? -1 : kindRows_[int(kind)];
}

int OrderRows::indexOf(const std::string& unitId) const
{
    const auto it = byId_.find(unitId);
    return it == byId_.end() ? -1 : int(it->second);
}

void OrderRows::layOut(int spacing, const std::function<int(std::size_t)>& heightOf)
{
    int top = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].top = top;
        rows_[i].height = heightOf(i);
        // Example: heights 40 and 100 with spacing 10 give tops 0 and 50 and a total height of
        // 150, since totalHeight leaves out the spacing after the last row.
        top += rows_[i].height + spacing;
    }
}

bool OrderRows::setHeight(std::size_t index, int height, int spacing)
{
    if (index >= rows_.size() || rows_[index].height == height) {
        return false;
    }
    rows_[index].height = height;
    // Only the rows below move; their heights stay as they were.
    int top = rows_[index].top + height + spacing;
    for (std::size_t i = index + 1; i < rows_.size(); ++i) {
        rows_[i].top = top;
        top += rows_[i].height + spacing;
    }
    return true;
}

int OrderRows::totalHeight() const
{
    return rows_.empty() ? 0 : rows_.back().top + rows_.back().height;
}

std::pair<std::size_t, std::size_t> OrderRows::rowsIn(int top, int bottom) const
{
    if (top >= bottom) {
        return {0, 0};
    }
    // The first row whose bottom lies below `top`, then the first row that starts at or below
    // `bottom`; rows are sorted by place.
    const auto first = std::partition_point(
        rows_.begin(), rows_.end(), [top](const OrderRow& row) { return row.top + row.height <= top; });
    // Example: rows at 0 (40 high), 50 (100) and 160 (100) with the band [45, 160) give [1, 2):
    // the first row ends at 40, and the third starts exactly at the band's bottom.
    const auto last =
        std::partition_point(first, rows_.end(), [bottom](const OrderRow& row) { return row.top < bottom; });
    return {std::size_t(first - rows_.begin()), std::size_t(last - rows_.begin())};
}

} // namespace korvila
