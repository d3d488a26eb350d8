/*
 * Paints a status pill and reports its size to layouts. The size hint is the padding, the icon
 * plus gap when there is one, and the bold label's width; the minimum keeps room for the icon
 * alone, or 8 pixels of text. Painting fills a fully rounded soft-tinted background and draws the
 * icon. It then fits the label into the remaining width by shrinking the font to no less than 75
 * percent and 8 pixels, and elides what still does not fit.
 */
#include "ui/StatusPill.h"

#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"

#include <QPainter>
#include <algorithm>

namespace korvila {

namespace {
constexpr int pillHeight = 28;
constexpr int padding = 10;
constexpr int iconSize = 15;
constexpr int gap = 5;
constexpr int labelPixelSize = 12;
} // namespace

StatusPill::StatusPill(const QString& label, const QColor& color, const QString& iconName, QWidget* parent)
    : QWidget(parent), label_(label), color_(color), iconName_(iconName)
{
    setFont(korvilaFont(labelPixelSize, QFont::Bold));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void StatusPill::setLabel(const QString& label)
{
    label_ = label;
    setAccessibleName(label);
    // The size hint depends on the label, so layouts must be told it changed.
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    const int iconPart = hasIcon() ? iconSize + gap : 0;
    // Example: a label 40 pixels wide with an icon gives 20 + (15 + 5) + 40 + 1 = 81 by 28.
    return {padding * 2 + iconPart + QFontMetrics(font()).horizontalAdvance(label_) + 1, pillHeight};
}

QSize StatusPill::minimumSizeHint() const
{
    return {padding * 2 + (hasIcon() ? iconSize : 8), pillHeight};
}

void StatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KorvilaColors::soft(color_));
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);

    int x = padding;
    if (hasIcon()) {
        korvilaIcon(iconName_, color_)
            .paint(&painter, QRect(x, (height() - iconSize) / 2, iconSize, iconSize));
        x += iconSize + gap;
    }
    const int available = width() - x - padding;
    if (available <= 0) {
        return;
    }
    QFont labelFont = font();
    const int needed = QFontMetrics(labelFont).horizontalAdvance(label_);
    if (needed > available && needed > 0) {
        // Example: available 60 and needed 100 give 0.6, which is raised to 0.75, so the 12-pixel
        // font becomes 9; text still too wide is elided below.
        const qreal scale = std::max(0.75, qreal(available) / needed);
        labelFont.setPixelSize(std::max(8, int(labelFont.pixelSize() * scale)));
    }
    const QFontMetrics metrics(labelFont);
    painter.setFont(labelFont);
    painter.setPen(color_);
    painter.drawText(QRect(x, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(label_, Qt::ElideRight, available));
}

} // namespace korvila
