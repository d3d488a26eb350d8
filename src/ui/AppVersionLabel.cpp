/*
 * Produces the version text shown in settings. readPackageInfo reports the version and build
 * compiled into this build, and versionLine formats them or substitutes the mismatch notice.
 * AppVersionLabel runs a reader from its constructor without awaiting it, then replaces its
 * placeholder when the reading ends. The release tag it compares against comes from the
 * constructor argument, or from the build settings when that argument is empty.
 */
#include "ui/AppVersionLabel.h"

#include "ui/BuildSettings.h"
#include "ui/KorvilaTheme.h"

#include <QLoggingCategory>
#include <QPointer>
#include <optional>

namespace korvila {

namespace {
Q_LOGGING_CATEGORY(logUi, "korvila.ui")
} // namespace

QCoro::Task<PackageInfo> readPackageInfo()
{
    co_return PackageInfo{QString::fromUtf8(buildSettings::version),
                          QString::fromUtf8(buildSettings::buildNumber)};
}

QString versionLine(const QString& prefix, const PackageInfo& info, const QString& releaseTag)
{
    // With version V and build B the tag is "korvila-release-V+B". Any other release tag, even one
    // that differs only in the build, gives the update notice instead of "prefix V (B)".
    const QString packageTag =
        QStringLiteral("korvila-release-") + info.version + QLatin1Char('+') + info.buildNumber;
    if (packageTag != releaseTag) {
        return QStringLiteral("Paket aplikasi tidak sesuai versinya. Perbarui Korvila.");
    }
    return prefix + QLatin1Char(' ') + info.version + QStringLiteral(" (") + info.buildNumber +
           QLatin1Char(')');
}

AppVersionLabel::AppVersionLabel(const QString& prefix, QWidget* parent, PackageInfoReader reader,
                                 QString releaseTag)
    : QLabel(QStringLiteral("Korvila"), parent), prefix_(prefix),
      releaseTag_(releaseTag.isEmpty() ? QString::fromUtf8(buildSettings::releaseTag) : std::move(releaseTag))
{
    setObjectName(QStringLiteral("app-version"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextRole(this, TextRole::bodySmall);
    // The reading is started here and never awaited. The label shows "Korvila" until load sets the
    // final text.
    load(std::move(reader));
}

QCoro::Task<> AppVersionLabel::load(PackageInfoReader reader)
{
    // The QPointer detects a label destroyed while the reader is suspended; touching members after
    // that would use a dead object.
    QPointer<AppVersionLabel> self(this);
    std::optional<PackageInfo> info;
    try {
        // The call and the await share one try block. A reader that throws at once and one whose
        // task throws both end in the "unreadable" text.
        auto reading = reader();
        info = co_await std::move(reading);
    } catch (...) {
        // An unreadable version shows as such; nothing else depends on it.
        qCWarning(logUi) << "package version unreadable";
        info.reset();
    }
    if (!self) {
        co_return;
    }
    setText(info ? versionLine(prefix_, *info, releaseTag_) : QStringLiteral("Versi belum dapat dibaca"));
    Q_EMIT loaded();
}

} // namespace korvila
