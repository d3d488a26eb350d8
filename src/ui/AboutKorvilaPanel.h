#pragma once
// About Korvila in the settings: the website button, its host name and the version line.

#include "ui/AppVersionLabel.h"
#include "ui/SupportContacts.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace korvila {

class AboutKorvilaPanel : public QWidget
{
    Q_OBJECT
public:
    explicit AboutKorvilaPanel(LinkLauncher launcher = openExternalLink, QWidget* parent = nullptr,
                               PackageInfoReader reader = readPackageInfo);

    bool isOpening() const { return opening_; }
    QCoro::Task<> openWebsite();

Q_SIGNALS:
    void openingFinished();

private:
    LinkLauncher launcher_;
    bool opening_ = false;
    QPushButton* websiteButton_;
    QLabel* error_;
};

} // namespace korvila
