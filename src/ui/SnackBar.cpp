/*
 * Shows a word-wrapped notice floating near the bottom of its parent window. showNotice sets the
 * text, places and raises the bar, and restarts a single-shot timer that calls dismiss. While the
 * bar is visible, an event filter on the parent places it again whenever the parent is resized.
 * The free showNotice finds the bar through the window that holds a widget.
 */
#include "ui/SnackBar.h"

#include "ui/KorvilaWindow.h"
#include "ui/Navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <algorithm>

namespace korvila {

SnackBar::SnackBar(QWidget* parent) : QWidget(parent), label_(new QLabel(this)), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("snack-bar"));
    setAttribute(Qt::WA_StyledBackground);
    label_->setObjectName(QStringLiteral("snack-bar-text"));
    label_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(label_);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &SnackBar::dismiss);
    if (parent) {
        // Watches the parent so that its resizes can move the bar.
        parent->installEventFilter(this);
    }
    hide();
}

SnackBar* SnackBar::of(const QWidget* widget)
{
    KorvilaWindow* window = KorvilaWindow::of(widget);
    return window ? window->snackBar() : nullptr;
}

void SnackBar::showNotice(const QString& text)
{
    label_->setText(text);
    place();
    show();
    raise();
    // Each notice restarts the timer, so a new notice gets the full duration.
    timer_->start(duration_);
    Q_EMIT noticeShown(text);
}

void SnackBar::dismiss()
{
    timer_->stop();
    if (isVisible()) {
        hide();
        // noticeHidden is emitted only when a visible bar is hidden.
        Q_EMIT noticeHidden();
    }
}

QString SnackBar::text() const
{
    return isVisible() ? label_->text() : QString();
}

bool SnackBar::isShowing() const
{
    return isVisible();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void SnackBar::place()
{
    QWidget* host = parentWidget();
    if (!host) {
        adjustSize();
        return;
    }
    const int margin = 16;
    // The width is capped at 560; a 400-wide host gives 368.
    const int width = std::min(560, std::max(0, host->width() - 2 * margin));
    // When heightForWidth reports no height (0 or less), the size hint is used instead.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    // Float above the navigation bar of the page on top, like a notice of that page.
    int bottom = host->height();
    if (KorvilaWindow* window = qobject_cast<KorvilaWindow*>(host)) {
        if (QWidget* top = window->navigator() ? window->navigator()->top() : nullptr) {
            const auto* navigation = top->findChild<QWidget*>(QStringLiteral("navigation-bar"));
            if (navigation && navigation->isVisible()) {
                // The navigation bar's top edge is mapped into host coordinates, so the bar ends
                // above it.
                bottom = std::min(bottom, navigation->mapTo(host, QPoint(0, 0)).y());
            }
        }
    }
    // The bar is centred horizontally, with a 16-pixel margin above its bottom limit.
    setGeometry((host->width() - width) / 2, bottom - height - margin, width, height);
}

bool showNotice(const QWidget* from, const QString& text)
{
    SnackBar* bar = SnackBar::of(from);
    if (!bar) {
        return false;
    }
    bar->showNotice(text);
    return true;
}

} // namespace korvila
