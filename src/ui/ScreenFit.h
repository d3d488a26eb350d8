#pragma once
// Window sizes that fit the screen the window is on. Sizes are in the toolkit's logical pixels,
// so a 1920 x 1080 screen at 150 % counts as 1280 x 720. The usable area is the screen's available
// geometry (taskbar and docks excluded) minus room for the window's own title bar and borders,
// which the toolkit only knows once the window is shown.

#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace korvila {

// Title bar and borders of a top-level window, generously (Windows 11 at 100 % and 150 %).
inline constexpr QSize windowFrameAllowance{16, 48};

// The available geometry of `screen` shrunk by the frame allowance (centred in it).
QRect usableArea(const QRect& availableGeometry);
QRect usableArea(const QScreen* screen);
// The usable area of the screen `widget` is on (the primary screen when it has none yet).
QRect usableArea(const QWidget* widget);

// `preferred`, shrunk to fit `usable`, but never below `minimum` (itself capped by `usable`).
QSize fitWindowSize(QSize preferred, QSize minimum, const QRect& usable);

// Gives the top-level `window` its fitted size and minimum, centred in the usable area.
void placeWindow(QWidget* window, QSize preferred, QSize minimum);

} // namespace korvila
