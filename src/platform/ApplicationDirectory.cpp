/*
 * Sets Qt's organisation and application names, which decide the per-user writable data directory
 * returned here.
 */
#include "platform/ApplicationDirectory.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace korvila {

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromUtf8(organizationName));
    QCoreApplication::setApplicationName(QString::fromUtf8(applicationName));
}

QString applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace korvila
