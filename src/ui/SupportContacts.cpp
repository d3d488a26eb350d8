/*
 * Builds the help contact links and the website address from the build settings, and opens links
 * through the desktop services.
 */
#include "ui/SupportContacts.h"

#include "ui/BuildSettings.h"

#include <QDesktopServices>

namespace korvila {

SupportContacts SupportContacts::fromBuild()
{
    return {QString::fromUtf8(buildSettings::supportWhatsapp), QString::fromUtf8(buildSettings::supportEmail),
            QString::fromUtf8(buildSettings::chatHost)};
}

QUrl SupportContacts::whatsappUri() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(chatHost);
    // The path is the bare digits, so the link is https on the chat host followed by the number
    // with no plus sign.
    url.setPath(QLatin1Char('/') + whatsapp);
    return url;
}

QUrl SupportContacts::emailUri() const
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(email);
    return url;
}

QString websiteHost()
{
    const QString setting = QString::fromUtf8(buildSettings::website).trimmed();
    const QUrl url = QUrl::fromUserInput(setting);
    // A bare host name is parsed as a URL; when no host comes out, the trimmed setting itself is
    // used.
    return url.host().isEmpty() ? setting : url.host();
}

QUrl websiteUri()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(websiteHost());
    url.setPath(QStringLiteral("/"));
    return url;
}

QCoro::Task<bool> openExternalLink(QUrl url)
{
    // Completes without suspending; it only matches the LinkLauncher signature.
    co_return QDesktopServices::openUrl(url);
}

} // namespace korvila
