/*
 * Builds a row of checkable tool buttons held in an exclusive QButtonGroup, with each button's
 * group id equal to its index at the time it was added. A user click reaches destinationSelected
 * through the group's idClicked signal. The selection is read from the group and set
 * programmatically with setChecked, which does not count as a click.
 */
#include "ui/NavigationBar.h"

#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace korvila {

NavigationBar::NavigationBar(QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), group_(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("navigation-bar"));
    // Lets the style sheet paint the background of "navigation-bar", the object name SnackBar
    // looks for.
    setAttribute(Qt::WA_StyledBackground);
    row_->setContentsMargins(8, 6, 8, 6);
    row_->setSpacing(8);
    group_->setExclusive(true);
    // idClicked comes only from user clicks, including clicks on the destination that is already
    // selected.
    connect(group_, &QButtonGroup::idClicked, this, &NavigationBar::destinationSelected);
}

int NavigationBar::addDestination(const QString& iconName, const QString& label, const QString& key)
{
    // The index is the number of buttons before this one, so ids run 0, 1, 2, ...
    const int index = count();
    auto* button = new QToolButton(this);
    if (!key.isEmpty()) {
        button->setObjectName(key);
    }
    // The "kind" property is there for style sheet selectors.
    button->setProperty("kind", QStringLiteral("navigation"));
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setText(label);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QIcon icon;
    const QIcon off = korvilaIcon(iconName, KorvilaColors::outline);
    const QIcon on = korvilaIcon(iconName, KorvilaColors::brandDark);
    // Both states get 24- and 48-pixel images, so high-DPI screens get a sharp one; the checked
    // state uses brand dark, the unchecked state the outline colour.
    for (const int size : {24, 48}) {
        icon.addPixmap(off.pixmap(size, size), QIcon::Normal, QIcon::Off);
        icon.addPixmap(on.pixmap(size, size), QIcon::Normal, QIcon::On);
    }
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    group_->addButton(button, index);
    row_->addWidget(button);
    // The first destination starts selected.
    if (index == 0) {
        button->setChecked(true);
    }
    return index;
}

int NavigationBar::count() const
{
    return static_cast<int>(group_->buttons().size());
}

QToolButton* NavigationBar::destination(int index) const
{
    return qobject_cast<QToolButton*>(group_->button(index));
}

int NavigationBar::currentIndex() const
{
    // checkedId is -1 when nothing is checked.
    return group_->checkedId();
}

void NavigationBar::setCurrentIndex(int index)
{
    // An unknown index is ignored.
    if (QAbstractButton* button = group_->button(index)) {
        button->setChecked(true);
    }
}

} // namespace korvila
