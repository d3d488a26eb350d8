#include "ui/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>

namespace korvila {

namespace {

// The value control a wheel event over `widget` would reach: the widget itself or, for the line
// edit inside an editable drop-down or a spin box, its owner.
QWidget* valueControl(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    for (int depth = 0; widget && depth < 2; ++depth, widget = widget->parentWidget()) {
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)) {
            return widget;
        }
        if (widget->isWindow()) {
            break; // an open drop-down list is a window of its own and chooses as usual
        }
    }
    return nullptr;
}

} // namespace

WheelGuard* WheelGuard::install(QApplication& app)
{
    if (auto* existing = app.findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    auto* guard = new WheelGuard(&app);
    app.installEventFilter(guard);
    // Controls that exist already (the filter sees the polish of later ones).
    for (QWidget* widget : QApplication::allWidgets()) {
        if (valueControl(widget) == widget && widget->focusPolicy() == Qt::WheelFocus) {
            widget->setFocusPolicy(Qt::StrongFocus);
        }
    }
    return guard;
}

bool WheelGuard::wheelChoosesIn(const QWidget* widget)
{
    return widget && widget->hasFocus();
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish) {
        if (auto* control = valueControl(watched);
            control == watched && control->focusPolicy() == Qt::WheelFocus) {
            control->setFocusPolicy(Qt::StrongFocus);
        }
        return false;
    }
    if (event->type() != QEvent::Wheel) {
        return false;
    }
    QWidget* control = valueControl(watched);
    if (!control || wheelChoosesIn(control)) {
        return false;
    }
    // Not taken here: the application hands the ignored event on to the parents, so the scroll
    // area around the control scrolls.
    event->ignore();
    return true;
}

} // namespace korvila
