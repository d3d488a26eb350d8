#pragma once
// Help contacts, the website and the way links are opened outside the application.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>

namespace korvila {

struct SupportContacts
{
    QString whatsapp; // international digits, no plus sign
    QString email;
    QString chatHost = QStringLiteral("wa.me");

    // The contacts this build carries.
    static SupportContacts fromBuild();

    // https://<chat host>/<number>
    QUrl whatsappUri() const;
    // mailto:<address>
    QUrl emailUri() const;
    // The number as shown: with a leading plus sign.
    QString displayedWhatsapp() const { return QLatin1Char('+') + whatsapp; }
};

// The host name of the website this build carries ("korvila.example").
QString websiteHost();
// https://<host>/
QUrl websiteUri();

// Opens a link in an external application; true when something opened it. May also fail by
// throwing. Screens take a launcher so tests can replace the system's.
using LinkLauncher = std::function<QCoro::Task<bool>(QUrl url)>;

// The system's launcher (QDesktopServices).
QCoro::Task<bool> openExternalLink(QUrl url);

} // namespace korvila
