#pragma once
// The interface icons: the Material Design icon set (filled), embedded at build time, drawn in
// any colour. Names are the set's file names ("check_circle", "payments", ...).

#include <QColor>
#include <QIcon>
#include <QStringList>

namespace korvila {

// The icon `name` drawn in `color`; a null icon when the name is not embedded.
QIcon korvilaIcon(const QString& name, const QColor& color);

// Every embedded icon name.
QStringList korvilaIconNames();

} // namespace korvila
