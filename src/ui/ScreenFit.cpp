/*
 * Computes the room a window has on its screen and places windows in it. All the usableArea
 * overloads end in the QRect version, which shrinks the available geometry by the frame allowance.
 * fitWindowSize clamps the preferred size between the minimum and that area, and placeWindow
 * applies the fitted size and centres the frame.
 */
#include "ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace korvila {

namespace {

QRect availableGeometry(const QScreen* screen)
{
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    // Without any screen, a fixed fallback area is used.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 720);
}

} // namespace

QRect usableArea(const QRect& availableGeometry)
{
    // The title bar sits above the contents, the thin borders around them.
    const int side = windowFrameAllowance.width() / 2;
    const int bottom = side;
    // With the 16 x 48 allowance, side and bottom are 8 and the top is 40, so a 1280 x 720 area at
    // the origin becomes 1264 x 672 at (8, 40).
    return availableGeometry.adjusted(side, windowFrameAllowance.height() - bottom, -side, -bottom);
}

QRect usableArea(const QScreen* screen)
{
    return usableArea(availableGeometry(screen));
}

QRect usableArea(const QWidget* widget)
{
    return usableArea(widget ? widget->screen() : nullptr);
}

QSize fitWindowSize(QSize preferred, QSize minimum, const QRect& usable)
{
    // A minimum of 1400 x 800 on a 1264 x 672 area becomes 1264 x 672.
    const QSize floor = minimum.boundedTo(usable.size());
    return preferred.boundedTo(usable.size()).expandedTo(floor);
}

void placeWindow(QWidget* window, QSize preferred, QSize minimum)
{
    const QRect usable = usableArea(window);
    const QSize size = fitWindowSize(preferred, minimum, usable);
    // The minimum is capped as well, so the window is never forced larger than the area.
    window->setMinimumSize(minimum.boundedTo(usable.size()));
    window->resize(size);
    if (window->isWindow()) {
        // move() places the frame: centre the frame (contents plus title bar and borders).
        QRect frame(QPoint(), size + windowFrameAllowance);
        // The frame includes the allowance, so it is centred on the full available geometry.
        frame.moveCenter(availableGeometry(window->screen()).center());
        window->move(frame.topLeft());
    }
}

} // namespace korvila
