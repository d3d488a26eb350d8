/*
 * Builds the page header as one horizontal row. The title label stretches across the row, an
 * optional back button is inserted before it on first request, and action buttons are appended
 * after it in call order. Each button comes from iconButton, which gives all of them the same
 * 24-pixel icon in brand dark, a tooltip that doubles as the accessible name, and a pointing
 * cursor.
 */
#include "ui/AppBar.h"

#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace korvila {

namespace {

QToolButton* iconButton(QWidget* parent, const QString& iconName, const QString& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setProperty("kind", QStringLiteral("icon"));
    QIcon icon = korvilaIcon(iconName, KorvilaColors::brandDark);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

AppBar::AppBar(const QString& title, QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), title_(new QLabel(title, this))
{
    setObjectName(QStringLiteral("app-bar"));
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(64);
    title_->setObjectName(QStringLiteral("app-bar-title"));
    title_->setTextInteractionFlags(Qt::NoTextInteraction);
    row_->setContentsMargins(16, 8, 8, 8);
    row_->setSpacing(4);
    // Stretch 1 lets the title take all spare width, which pushes the actions to the right edge.
    row_->addWidget(title_, 1);
}

void AppBar::setTitle(const QString& title)
{
    title_->setText(title);
}

QString AppBar::title() const
{
    return title_->text();
}

QToolButton* AppBar::showBackButton()
{
    // The back button is created once and then reused. Repeated calls return the same button,
    // never add a second one and never connect clicked twice.
    if (!back_) {
        back_ = iconButton(this, QStringLiteral("arrow_back"), QStringLiteral("Kembali"));
        back_->setObjectName(QStringLiteral("app-bar-back"));
        // Index 0 places the back button before the title, even when actions were added earlier.
        row_->insertWidget(0, back_);
        connect(back_, &QToolButton::clicked, this, &AppBar::backClicked);
    }
    return back_;
}

QToolButton* AppBar::addAction(const QString& iconName, const QString& toolTip, const QString& key)
{
    QToolButton* button = iconButton(this, iconName, toolTip);
    // Without a key the button keeps an empty object name. Passing the same key twice gives two
    // buttons the same name.
    if (!key.isEmpty()) {
        button->setObjectName(key);
    }
    row_->addWidget(button);
    return button;
}

} // namespace korvila
