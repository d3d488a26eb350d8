#include "ui/SmoothScrollController.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>

namespace korvila {

SmoothScrollController::SmoothScrollController(QAbstractScrollArea* area)
    : QObject(area), area_(area), animation_(new QVariantAnimation(this))
{
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (area_) {
            area_->verticalScrollBar()->setValue(value.toInt());
        }
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] { animationEnded(steps_); });
    area->viewport()->installEventFilter(this);
    // Grabbing the scroll bar interrupts a wheel animation.
    connect(area->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] {
        if (animation_->state() == QAbstractAnimation::Running) {
            const int step = steps_;
            animation_->stop();
            animationEnded(step);
        }
    });
}

void SmoothScrollController::setAnimationsDisabled(bool disabled)
{
    animationsDisabled_ = disabled;
    if (disabled && animation_->state() == QAbstractAnimation::Running) {
        const int step = steps_;
        animation_->stop();
        if (area_ && pendingTarget_) {
            area_->verticalScrollBar()->setValue(*pendingTarget_);
        }
        animationEnded(step);
    }
}

bool SmoothScrollController::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

int SmoothScrollController::offset() const
{
    return area_ ? area_->verticalScrollBar()->value() : 0;
}

int SmoothScrollController::pixelsPerNotch() const
{
    if (!area_) {
        return 0;
    }
    return QApplication::wheelScrollLines() * area_->verticalScrollBar()->singleStep();
}

void SmoothScrollController::wheelStep(int delta)
{
    if (!area_) {
        return;
    }
    QScrollBar* bar = area_->verticalScrollBar();
    const int current = bar->value();
    if (animationsDisabled_ || bar->maximum() <= bar->minimum()) {
        bar->setValue(current + delta);
        return;
    }
    const int base = (pendingTarget_ && isAnimating()) ? *pendingTarget_ : current;
    const int target = std::clamp(base + delta, bar->minimum(), bar->maximum());
    if (target == current) {
        return;
    }
    pendingTarget_ = target;
    ++steps_;
    // Stopping the previous animation is an interruption: its end is not a completion, and the
    // step counter has already moved on, so the new target stays.
    animation_->stop();
    animation_->setStartValue(current);
    animation_->setEndValue(target);
    animation_->start();
}

void SmoothScrollController::animationEnded(int step)
{
    if (step == steps_) {
        pendingTarget_.reset();
    }
}

bool SmoothScrollController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !area_ || watched != area_->viewport()) {
        return QObject::eventFilter(watched, event);
    }
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        return QObject::eventFilter(watched, event); // zoom and sideways scrolling stay standard
    }
    int delta = 0;
    if (!wheel->pixelDelta().isNull()) {
        // Touchpads report pixels and scroll smoothly on their own.
        delta = -wheel->pixelDelta().y();
        QScrollBar* bar = area_->verticalScrollBar();
        bar->setValue(bar->value() + delta);
        wheel->accept();
        return true;
    }
    // Notches arrive in eighths of a degree, 120 per notch; high-resolution wheels send
    // fractions of a notch, which are kept until they add up to a whole pixel.
    wheelRemainder_ += wheel->angleDelta().y() * pixelsPerNotch();
    delta = -(wheelRemainder_ / 120);
    wheelRemainder_ %= 120;
    if (delta != 0) {
        wheelStep(delta);
    }
    wheel->accept();
    return true;
}

} // namespace korvila
