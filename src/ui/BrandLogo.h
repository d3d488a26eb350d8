#pragma once
// The Korvila brand logo (an embedded SVG) as an icon, a pixmap and a widget.

#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace korvila {

QIcon korvilaLogoIcon();
// The logo drawn `height` logical pixels high (square), for the given device pixel ratio.
QPixmap korvilaLogoPixmap(int height, qreal devicePixelRatio = 1.0);

// The logo at a chosen height, announced to screen readers as "Korvila".
class BrandLogo : public QWidget
{
    Q_OBJECT
public:
    explicit BrandLogo(int logoHeight = 120, QWidget* parent = nullptr);
    void setLogoHeight(int height);
    int logoHeight() const { return height_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int height_;
};

} // namespace korvila
