/*
 * Draws the brand logo from a single SVG renderer shared by every caller. korvilaLogoPixmap
 * renders it into square pixmaps, and korvilaLogoIcon bundles seven sizes of those into an icon.
 * BrandLogo paints the logo centred in a widget whose height is fixed to the chosen logo height.
 */
#include "ui/BrandLogo.h"

#include <QPainter>
#include <QSvgRenderer>

namespace korvila {

namespace {

QSvgRenderer& logoRenderer()
{
    // As a function-local static, the SVG is loaded once, on first use, and kept for the life of
    // the process.
    static QSvgRenderer renderer(QStringLiteral(":/korvila/branding/korvila_logo.svg"));
    return renderer;
}

} // namespace

QPixmap korvilaLogoPixmap(int height, qreal devicePixelRatio)
{
    // The pixel side is height times ratio, at least 1. Height 24 at ratio 1.5 gives a 36-pixel
    // square, which is tagged with ratio 1.5 so it still lays out as 24.
    const int side = qMax(1, qRound(height * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    logoRenderer().render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon korvilaLogoIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(korvilaLogoPixmap(size));
    }
    return icon;
}

BrandLogo::BrandLogo(int logoHeight, QWidget* parent) : QWidget(parent), height_(logoHeight)
{
    setObjectName(QStringLiteral("brand-logo"));
    setAccessibleName(QStringLiteral("Korvila"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(height_);
}

void BrandLogo::setLogoHeight(int height)
{
    // An unchanged height skips the geometry and repaint work.
    if (height == height_) {
        return;
    }
    height_ = height;
    setFixedHeight(height_);
    updateGeometry();
    update();
}

QSize BrandLogo::sizeHint() const
{
    return {height_, height_};
}

void BrandLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The logo fills the largest centred square: a 200×120 widget gets side 120 starting at x 40.
    const int side = qMin(width(), height());
    const QRectF target((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    logoRenderer().render(&painter, target);
}

} // namespace korvila
