#pragma once
// The application's version line: prefix, version and build number of the installed package,
// or a notice when the package does not match the release this program was built as.

#include <QCoro/QCoroTask>
#include <QLabel>
#include <functional>

namespace korvila {

struct PackageInfo
{
    QString version;
    QString buildNumber;
};

// Reads the installed package's version and build number; fails by throwing.
using PackageInfoReader = std::function<QCoro::Task<PackageInfo>()>;

// The package information this build carries.
QCoro::Task<PackageInfo> readPackageInfo();

// The line for a read package: prefix + " " + version + " (" + build + ")", or the update
// notice when "korvila-release-" + version + "+" + build differs from `releaseTag`.
QString versionLine(const QString& prefix, const PackageInfo& info, const QString& releaseTag);

class AppVersionLabel : public QLabel
{
    Q_OBJECT
public:
    // Starts reading at once; shows "Korvila" until the reading is done.
    explicit AppVersionLabel(const QString& prefix, QWidget* parent = nullptr,
                             PackageInfoReader reader = readPackageInfo, QString releaseTag = {});

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<> load(PackageInfoReader reader);

    QString prefix_;
    QString releaseTag_;
};

} // namespace korvila
