#pragma once
// A grid of figure tiles: 4 columns when at least 700 logical pixels wide, else 2. Tiles and
// the 10-pixel gaps between them fill each row exactly; rows are 10 pixels apart. Each tile
// shows its icon and count in its colour on the colour's soft tint, and its label below.

#include <QColor>
#include <QWidget>
#include <vector>

namespace korvila {

struct MetricItem
{
    QColor color;
    int count = 0;
    QString icon; // a korvilaIcon name
    QString label;
};

class MetricGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int gap = 10;
    static constexpr int tileHeight = 96;

    explicit MetricGrid(QWidget* parent = nullptr);
    explicit MetricGrid(std::vector<MetricItem> items, QWidget* parent = nullptr);

    void setItems(std::vector<MetricItem> items);
    const std::vector<MetricItem>& items() const { return items_; }

    static int columnsFor(int width) { return width >= 700 ? 4 : 2; }
    // The geometry of tile `index` when the grid is `width` wide.
    static QRect tileRect(int index, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place();

    std::vector<MetricItem> items_;
    std::vector<QWidget*> tiles_;
};

} // namespace korvila
