#pragma once
// The rows of an order list, without widgets: the empty card, or the waiting, picked-up and
// cancelled groups, each a header followed by its units, with the place and height of every row.
// The list widget keeps one of these for all the units it shows and creates widgets only for the
// rows that lie in view.

#include "domain/Ledger.h"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvila {

struct OrderRow
{
    enum class Kind
    {
        empty,
        waitingHeader,
        pickedHeader,
        cancelledHeader,
        unit
    };
    Kind kind = Kind::empty;
    UnitPtr unit; // unit rows only
    int top = 0;
    int height = 0;
};

class OrderRows
{
public:
    // `units` already filtered and ordered; they are grouped by state, each group keeping the
    // order given. Places and heights are reset; call layOut next.
    void setUnits(const std::vector<UnitPtr>& units);
    const std::vector<OrderRow>& rows() const { return rows_; }
    std::size_t unitCount() const { return byId_.size(); }
    // Units in the group of a header row.
    int groupCount(OrderRow::Kind header) const;
    // The row of the empty card or of a group's header, or -1 when the list has none.
    int indexOfKind(OrderRow::Kind kind) const;
    // The row of a unit, or -1.
    int indexOf(const std::string& unitId) const;

    // Places the rows top to bottom, `spacing` apart, each as high as `heightOf(index)` says.
    void layOut(int spacing, const std::function<int(std::size_t)>& heightOf);
    // Changes the height of one row and moves the rows under it; false when it was that high.
    bool setHeight(std::size_t index, int height, int spacing);
    // From the top of the first row to the bottom of the last; 0 without rows.
    int totalHeight() const;
    // The rows [first, last) that reach into the band [top, bottom) of the list.
    std::pair<std::size_t, std::size_t> rowsIn(int top, int bottom) const;

private:
    std::vector<OrderRow> rows_;
    std::unordered_map<std::string, std::size_t> byId_;
    int waiting_ = 0, picked_ = 0, cancelled_ = 0;
    int kindRows_[4] = {-1, -1, -1, -1}; // empty, waiting, picked, cancelled
};

} // namespace korvila
