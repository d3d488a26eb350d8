/*
 * Lays out one painted tile per metric item in a grid whose column count and tile widths follow
 * the grid's width. setItems stores the items and rebuild() replaces every tile child with a new
 * one; place() then sets each tile's geometry from the static tileRect at the current width, and
 * resizeEvent calls it again on every resize. Because the height depends on the width,
 * heightForWidth gives the layout the grid's height, and updateGeometry is called whenever the
 * width or the item count changes.
 */
#include "ui/MetricGrid.h"

#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace korvila {

namespace {

// Paints one item from its own copy of it, so changes to the grid's items reach the tiles only
// through rebuild().
class MetricTile : public QWidget
{
public:
    MetricTile(const MetricItem& item, QWidget* parent) : QWidget(parent), item_(item)
    {
        // The label and the count, joined by a space, are what assistive tools announce.
        setAccessibleName(item.label + QLatin1Char(' ') + QString::number(item.count));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KorvilaColors::soft(item_.color));
        painter.drawRoundedRect(QRectF(rect()), 16, 16);

        const int padding = 14;
        const int iconSize = 22;
        const QFont countFont = korvilaFont(26, QFont::ExtraBold);
        const QFontMetrics countMetrics(countFont);
        // The first row is tall enough for both the icon and the count, and the icon is centred
        // vertically in it.
        const int rowHeight = std::max(iconSize, countMetrics.height());
        int x = padding;
        // Without an icon, the count starts at the left padding.
        if (!item_.icon.isEmpty()) {
            korvilaIcon(item_.icon, item_.color)
                .paint(&painter, QRect(x, padding + (rowHeight - iconSize) / 2, iconSize, iconSize));
            x += iconSize + 8;
        }
        painter.setPen(item_.color);
        painter.setFont(countFont);
        // The count is elided with an ellipsis to whatever width is left after the icon.
        const int countWidth = width() - x - padding;
        painter.drawText(QRect(x, padding, countWidth, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         countMetrics.elidedText(QString::number(item_.count), Qt::ElideRight, countWidth));

        const QFont labelFont = korvilaFont(13, QFont::DemiBold);
        painter.setFont(labelFont);
        // The label spans the full inner width, 4 pixels below the first row.
        const int labelWidth = width() - 2 * padding;
        painter.drawText(
            QRect(padding, padding + rowHeight + 4, labelWidth, height() - padding - rowHeight - 4),
            Qt::AlignTop | Qt::AlignLeft,
            QFontMetrics(labelFont).elidedText(item_.label, Qt::ElideRight, labelWidth));
    }

private:
    MetricItem item_;
};

} // namespace

MetricGrid::MetricGrid(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MetricGrid::MetricGrid(std::vector<MetricItem> items, QWidget* parent) : MetricGrid(parent)
{
    setItems(std::move(items));
}

void MetricGrid::setItems(std::vector<MetricItem> items)
{
    items_ = std::move(items);
    rebuild();
}

QRect MetricGrid::tileRect(int index, int width)
{
    const int columns = columnsFor(width);
    // For a width of 700 there are 4 columns and 30 pixels of gaps, so each tile is (700 - 30) / 4
    // = 167.5 wide; column 1 spans qRound(177.5)=178 to qRound(345)=345. The max keeps the width
    // from going negative on tiny widths.
    const double tileWidth = std::max(0.0, (width - (columns * gap - gap)) / double(columns));
    // Tiles fill the grid row by row.
    const int row = index / columns;
    const int column = index % columns;
    // Edges are rounded from the exact positions, so the last tile ends at the grid's edge.
    const int left = qRound(column * (tileWidth + gap));
    const int right = qRound(column * (tileWidth + gap) + tileWidth);
    return {left, row * (tileHeight + gap), right - left, tileHeight};
}

int MetricGrid::heightForWidth(int width) const
{
    // An empty grid is 0 high rather than -gap.
    if (items_.empty()) {
        return 0;
    }
    const int columns = columnsFor(width);
    // Rounds up, so 5 items in 2 columns make 3 rows: 3 * 96 + 2 * 10 = 308.
    const int rows = (static_cast<int>(items_.size()) + columns - 1) / columns;
    return rows * tileHeight + (rows - 1) * gap;
}

QSize MetricGrid::sizeHint() const
{
    // The hint uses the current width, but at least 320.
    const int w = std::max(width(), 320);
    return {w, heightForWidth(w)};
}

QSize MetricGrid::minimumSizeHint() const
{
    // Two 60-pixel tiles and one gap, 130 wide, in 2 columns.
    return {2 * 60 + gap, heightForWidth(2 * 60 + gap)};
}

void MetricGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The height only changes with the width, so the layout is asked to re-query it only then.
    if (event->oldSize().width() != event->size().width()) {
        updateGeometry();
    }
    place();
}

void MetricGrid::rebuild()
{
    for (QWidget* tile : tiles_) {
        delete tile;
    }
    tiles_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto* tile = new MetricTile(items_[i], this);
        tile->setObjectName(QStringLiteral("metric-tile-%1").arg(i));
        // Children created after the grid is shown stay hidden until shown.
        tile->show();
        tiles_.push_back(tile);
    }
    // The number of rows, and so the height, may have changed.
    updateGeometry();
    place();
}

void MetricGrid::place()
{
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setGeometry(tileRect(static_cast<int>(i), width()));
    }
}

} // namespace korvila
