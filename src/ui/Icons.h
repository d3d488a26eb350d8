#pragma once
// The interface icons: the Material Design icon set (filled), embedded at build time, drawn in
// any colour. Names are the set's file names ("check_circle", "payments", ...).

#include <QColor>
#include <QIcon>
#include <QStringList>

class QAbstractButton;

namespace korvila {

// The icon `name` drawn in `color`; a null icon when the name is not embedded.
QIcon korvilaIcon(const QString& name, const QColor& color);

// Gives a push button (or any text button) the icon `name` in `color`, `size` pixels high, with
// room between the icon and the label. The toolkit leaves only 4 pixels there, and the style
// sheet that draws the application's buttons cannot change that, so the icon carries the rest
// as transparent space on its right.
void setButtonIcon(QAbstractButton* button, const QString& name, const QColor& color, int size = 18);
inline constexpr int buttonIconGap = 6; // added to the toolkit's 4 pixels

// Every embedded icon name.
QStringList korvilaIconNames();

} // namespace korvila
