#include "ui/PlatformAnimations.h"

#include <QSettings>
#include <QStandardPaths>

namespace korvila {

bool platformDisablesAnimations()
{
    // Qt 6.4 exposes no reduced-motion hint, and GNOME keeps its switch in a binary database;
    // KDE writes an animation speed of 0 into kdeglobals when animations are switched off.
    const QString path =
        QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
    if (path.isEmpty()) {
        return false;
    }
    const QSettings settings(path, QSettings::IniFormat);
    bool ok = false;
    const double factor = settings.value(QStringLiteral("KDE/AnimationDurationFactor")).toDouble(&ok);
    return ok && factor == 0.0;
}

} // namespace korvila
