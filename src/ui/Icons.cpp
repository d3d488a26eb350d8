/*
 * Turns the embedded SVG icon set into coloured QIcons. korvilaIcon reads the file, injects the
 * colour into its root element, renders it at nine sizes and caches the result per name and
 * colour. setButtonIcon pads that icon with transparent space for button labels, and
 * korvilaIconNames lists the resource directory. The cache is emptied by a post routine, which is
 * registered whenever an icon is requested while the cache is empty.
 */
#include "ui/Icons.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtMath>

namespace korvila {

namespace {

const QString iconRoot = QStringLiteral(":/korvila/icons/");

QByteArray coloured(QByteArray svg, const QColor& color)
{
    // The set's paths carry no fill of their own; a fill on the root element colours them all.
    const QByteArray fill = "<svg fill=\"" + color.name(QColor::HexRgb).toLatin1() + "\"";
    // A #RRGGBB fill carries no alpha, so translucent colours also get fill-opacity, with the
    // alpha as a fraction between 0 and 1.
    if (color.alpha() < 255) {
        svg.replace("<svg", fill + " fill-opacity=\"" + QByteArray::number(color.alphaF()) + "\"");
    } else {
        svg.replace("<svg", fill);
    }
    return svg;
}

QHash<QString, QIcon>& iconCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

// Pixmaps are released while the application object still exists, not among the exit handlers.
void releaseIcons()
{
    iconCache().clear();
}

} // namespace

QIcon korvilaIcon(const QString& name, const QColor& color)
{
    QHash<QString, QIcon>& cache = iconCache();
    // An empty cache marks the first use, or a use after release. That is when the release routine
    // gets registered.
    if (cache.isEmpty()) {
        qAddPostRoutine(releaseIcons);
    }
    // The key is the name, a "|" and the ARGB hex, so the same colour at two different alphas gets
    // two cache entries.
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    QFile file(iconRoot + name + QStringLiteral(".svg"));
    // Unknown names and SVG that does not parse return a null icon without caching it, so every
    // later call reads the file again.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QSvgRenderer renderer(coloured(file.readAll(), color));
    if (!renderer.isValid()) {
        return {};
    }
    QIcon icon;
    // Each size is rendered on its own, so QIcon can pick an exact pixmap instead of scaling one.
    for (const int size : {16, 18, 20, 24, 32, 40, 48, 64, 96}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    cache.insert(key, icon);
    return icon;
}

QStringList korvilaIconNames()
{
    QStringList names;
    for (const QString& file : QDir(iconRoot).entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        names.append(file.chopped(4));
    }
    return names;
}

void setButtonIcon(QAbstractButton* button, const QString& name, const QColor& color, int size)
{
    const QIcon glyph = korvilaIcon(name, color);
    QIcon padded;
    for (const qreal scale : {1.0, 1.25, 1.5, 2.0}) {
        // For size 18 at scale 1.5 the pixmap is 36×27 device pixels. The glyph sits on the left,
        // with 6 logical pixels of transparency to its right.
        QPixmap pixmap(qCeil((size + buttonIconGap) * scale), qCeil(size * scale));
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.drawPixmap(QRect(0, 0, size, size), glyph.pixmap(QSize(size, size), scale));
        painter.end();
        padded.addPixmap(pixmap);
    }
    button->setIcon(padded);
    // The icon size includes the gap, so the toolkit places the label after the padding.
    button->setIconSize(QSize(size + buttonIconGap, size));
}

} // namespace korvila
