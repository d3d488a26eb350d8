/*
 * Draws a custom push button: a rounded rectangle with a brand gradient and a gold edge, holding a
 * centred label with a forward arrow, or a spinning arc while busy. A click runs a stored
 * std::function. setAction and setBusy both go through refresh, which enables the button only when
 * an action is set and it is not busy, and which starts or stops the spinner. The spinner's values
 * reach paintEvent through spin_.
 */
#include "ui/LuxuryButton.h"

#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

namespace korvila {

namespace {
constexpr int buttonHeight = 56;
constexpr qreal radius = 16;
constexpr int arrowSize = 20;
constexpr int labelPixelSize = 16;
} // namespace

LuxuryButton::LuxuryButton(const QString& label, QWidget* parent)
    : QAbstractButton(parent), spinner_(new QVariantAnimation(this))
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(korvilaFont(labelPixelSize, QFont::Bold));
    spinner_->setStartValue(0.0);
    spinner_->setEndValue(360.0);
    spinner_->setDuration(1000);
    // A loop count of -1 repeats forever, so the arc keeps turning until refresh stops the
    // animation.
    spinner_->setLoopCount(-1);
    connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        spin_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Checked again here, even though refresh disables the button in these same cases.
        if (action_ && !busy_) {
            // Copy: the action may replace the button's action while it runs.
            const auto action = action_;
            action();
        }
    });
    refresh();
}

void LuxuryButton::setLabel(const QString& label)
{
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void LuxuryButton::setAction(std::function<void()> action)
{
    action_ = std::move(action);
    refresh();
}

void LuxuryButton::setBusy(bool busy)
{
    if (busy_ == busy) {
        return;
    }
    busy_ = busy;
    refresh();
}

qreal LuxuryButton::drawnOpacity() const
{
    // A button without an action draws at 0.55 opacity to look disabled; a busy button stays fully
    // opaque, so the spinner is clearly visible even though the button is disabled.
    return (action_ || busy_) ? 1.0 : 0.55;
}

void LuxuryButton::refresh()
{
    setEnabled(action_ && !busy_);
    if (busy_) {
        spinner_->start();
    } else {
        spinner_->stop();
    }
    update();
}

QSize LuxuryButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Label width plus the 20-pixel arrow, an 8-pixel gap and 48 pixels of padding; for example, a
    // 120-pixel label gives 196 by 56.
    return {metrics.horizontalAdvance(text()) + arrowSize + 8 + 48, buttonHeight};
}

QSize LuxuryButton::minimumSizeHint() const
{
    // Allows the button to shrink to a square, in which case paintEvent shrinks and elides the
    // label.
    return {buttonHeight, buttonHeight};
}

void LuxuryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());

    // Inset by half the 1.5-pixel pen so the gold edge stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, KorvilaColors::brand);
    gradient.setColorAt(1, KorvilaColors::brandDark);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, gradient);
    if (isDown()) {
        // The translucent black overlay darkens the gradient while the button is pressed.
        painter.fillPath(path, QColor(0, 0, 0, 40));
    }
    painter.setPen(QPen(KorvilaColors::gold, 1.5));
    painter.drawPath(path);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1.5, Qt::DashLine));
        // The focus ring is inset 4 pixels and its radius is reduced by 4, so it runs parallel to
        // the outer edge.
        painter.drawRoundedRect(box.adjusted(4, 4, -4, -4), radius - 4, radius - 4);
    }

    if (busy_) {
        const qreal side = 24;
        const QRectF arc(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt angles are in sixteenths of a degree, and a negative start turns the arc clockwise as
        // spin_ grows; the 270-degree arc leaves a gap that makes the rotation visible.
        painter.drawArc(arc, int(-spin_ * 16), 270 * 16);
        return;
    }

    // Label then arrow, centred; a long label first shrinks, then is elided.
    const int available = width() - 32 - arrowSize - 8;
    QFont labelFont = font();
    int textWidth = QFontMetrics(labelFont).horizontalAdvance(text());
    if (textWidth > available && textWidth > 0) {
        // Example: with 200 pixels available and a 400-pixel label, the scale of 0.5 is raised to
        // 0.7, so the 16-pixel font becomes 11 pixels; text that is still too wide is elided
        // below.
        const qreal scale = std::max(0.7, qreal(available) / textWidth);
        labelFont.setPixelSize(std::max(10, int(labelFont.pixelSize() * scale)));
        textWidth = QFontMetrics(labelFont).horizontalAdvance(text());
    }
    const QFontMetrics metrics(labelFont);
    // A negative width on a very narrow button is clamped to zero, which elides the label
    // completely.
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max(0, available));
    textWidth = metrics.horizontalAdvance(shown);
    const int contentWidth = textWidth + 8 + arrowSize;
    // Centres the label and arrow as one block, so a shorter label moves the arrow with it.
    const int x = (width() - contentWidth) / 2;
    painter.setFont(labelFont);
    painter.setPen(Qt::white);
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    korvilaIcon(QStringLiteral("arrow_forward"), Qt::white)
        .paint(&painter, QRect(x + textWidth + 8, (height() - arrowSize) / 2, arrowSize, arrowSize));
}

} // namespace korvila
