/*
 * Builds the hero banner as one row: a fixed logo tile, a stretching column with the title over
 * the subtitle, and an optional action button appended later. The frame paints its own rounded
 * gradient with a gold outline, and the labels draw in white with word wrap. The title and
 * subtitle are read and written directly on the labels.
 */
#include "ui/WorkspaceHero.h"

#include "ui/BrandLogo.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace korvila {

namespace {

// The logo on a light rounded square.
class LogoTile : public QWidget
{
public:
    explicit LogoTile(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(56, 56);
        setAccessibleName(QStringLiteral("Korvila"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 240));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
        // Requesting the pixmap at the device pixel ratio keeps the logo sharp on high-density
        // screens.
        const QPixmap logo = korvilaLogoPixmap(40, devicePixelRatioF());
        // The 40-pixel logo sits 8 pixels in on the 56-pixel tile, leaving an 8-pixel light border
        // on every side.
        painter.drawPixmap(8, 8, logo);
    }
};

} // namespace

WorkspaceHero::WorkspaceHero(const QString& title, const QString& subtitle, QWidget* parent)
    : QFrame(parent), title_(new QLabel(title, this)), subtitle_(new QLabel(subtitle, this))
{
    setObjectName(QStringLiteral("workspace-hero"));
    // Takes all the width offered, while the height stays at the layout's hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    title_->setObjectName(QStringLiteral("hero-title"));
    subtitle_->setObjectName(QStringLiteral("hero-subtitle"));
    title_->setFont(korvilaFont(22, QFont::ExtraBold));
    subtitle_->setFont(korvilaFont(14, QFont::Medium));
    title_->setWordWrap(true);
    subtitle_->setWordWrap(true);
    for (QLabel* label : {title_, subtitle_}) {
        QPalette palette = label->palette();
        // The title is opaque white; the subtitle is white at alpha 215 of 255, so it is slightly
        // dimmed.
        palette.setColor(QPalette::WindowText,
                         label == title_ ? QColor(Qt::white) : QColor(255, 255, 255, 215));
        label->setPalette(palette);
    }

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 16, 18);
    row->setSpacing(16);
    row->addWidget(new LogoTile(this));
    // Stretch factor 1 gives the text column all spare width, which pushes a later action to the
    // row's end.
    row->addLayout(texts, 1);
}

void WorkspaceHero::setTitle(const QString& title)
{
    title_->setText(title);
}

void WorkspaceHero::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
}

QString WorkspaceHero::title() const
{
    return title_->text();
}

QString WorkspaceHero::subtitle() const
{
    return subtitle_->text();
}

QToolButton* WorkspaceHero::setAction(const QString& iconName, const QString& toolTip)
{
    // Deleting the previous button also removes it from the layout; on the first call the pointer
    // is null and the delete does nothing.
    delete action_;
    action_ = new QToolButton(this);
    action_->setObjectName(QStringLiteral("hero-action"));
    action_->setProperty("kind", QStringLiteral("icon"));
    action_->setIcon(korvilaIcon(iconName, Qt::white));
    action_->setIconSize(QSize(24, 24));
    action_->setToolTip(toolTip);
    action_->setAccessibleName(toolTip);
    action_->setCursor(Qt::PointingHandCursor);
    // The layout is the QHBoxLayout built in the constructor, so the cast holds; the button lands
    // after the text column.
    static_cast<QHBoxLayout*>(layout())->addWidget(action_, 0, Qt::AlignVCenter);
    return action_;
}

void WorkspaceHero::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 1.5-pixel pen, so the border stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    // The gradient runs diagonally, from brand at the top left to the darker brand at the bottom
    // right.
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, KorvilaColors::brand);
    gradient.setColorAt(1, KorvilaColors::brandDark);
    QPainterPath path;
    path.addRoundedRect(box, 22, 22);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(KorvilaColors::gold, 1.5));
    painter.drawPath(path);
}

} // namespace korvila
