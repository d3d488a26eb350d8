#pragma once
// Finds texts a screen cuts off. Header-only; for widget tests.
//
//   #include "support/TextFit.h"
//   EXPECT_EQ(korvila::test::cutTexts(*dialog), QStringList());
//
// cutTexts(root) lays `root` out and lists every visible QLabel and button (push buttons, check
// boxes, radio buttons, tool buttons that show text) under `root`, `root` included, whose text
// needs more room than the widget gives it:
//   * wider than its contents rectangle (a label that does not wrap, a button's label area),
//   * taller than it (a wrapping label whose lines do not all fit its height),
//   * or placed partly outside a parent that clips it (scroll areas excepted: what they hide
//     can be scrolled to).
// Each entry reads "<objectName or class> \"<text>\": <what>", for the failure message. Hidden
// widgets, empty texts and rich-text labels are skipped. Show `root` at the size you want to
// check (test::showAt) before calling; call it again after every change of state.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

namespace korvila::test {

namespace textfit {

inline QString name(const QWidget* widget, const QString& text)
{
    const QString who = widget->objectName().isEmpty()
                            ? QString::fromLatin1(widget->metaObject()->className())
                            : widget->objectName();
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return who + QStringLiteral(" \"") + shown + QStringLiteral("\"");
}

// The text without mnemonic marks ("&Simpan" -> "Simpan", "&&" -> "&").
inline QString plain(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// Where `widget` is cut by an ancestor up to `root` (empty when it is not).
inline QString clippedBy(const QWidget* widget, const QWidget* root)
{
    QRect rect = widget->rect();
    const QWidget* child = widget;
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        rect.translate(child->pos());
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            area && area->viewport() == parent) {
            return {}; // scrolled content is reachable
        }
        if (!parent->rect().contains(rect)) {
            return QStringLiteral("cut by its parent ") +
                   QString::fromLatin1(parent->metaObject()->className()) +
                   (parent->objectName().isEmpty() ? QString() : QStringLiteral(" ") + parent->objectName());
        }
        if (parent == root || parent->isWindow()) {
            break;
        }
        child = parent;
    }
    return {};
}

inline QString labelFault(const QLabel* label)
{
    const QString text = label->text();
    if (text.isEmpty() || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        return {};
    }
    const QRect area =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QFontMetrics metrics(label->font());
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0) |
                      (label->buddy() ? Qt::TextShowMnemonic : 0);
    // As the label itself measures: the width it has, unlimited height.
    const QRect needed = metrics.boundingRect(QRect(0, 0, area.width(), 100000), flags, text);
    if (needed.width() > area.width()) {
        return QStringLiteral("needs %1 px wide, has %2").arg(needed.width()).arg(area.width());
    }
    if (needed.height() > area.height()) {
        return QStringLiteral("needs %1 px tall, has %2").arg(needed.height()).arg(area.height());
    }
    return {};
}

inline QString buttonFault(const QAbstractButton* button)
{
    const QString text = plain(button->text());
    if (text.isEmpty()) {
        return {};
    }
    if (auto* tool = qobject_cast<const QToolButton*>(button);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) {
        return {};
    }
    const QFontMetrics metrics(button->font());
    QRect area = button->contentsRect();
    int needed = metrics.horizontalAdvance(text);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (qobject_cast<const QPushButton*>(button)) {
        area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (!button->icon().isNull()) {
            needed += button->iconSize().width() + 4;
        }
    } else if (qobject_cast<const QCheckBox*>(button)) {
        area = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    } else if (qobject_cast<const QRadioButton*>(button)) {
        area = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    }
    if (needed > area.width()) {
        return QStringLiteral("needs %1 px wide, has %2").arg(needed).arg(area.width());
    }
    if (metrics.height() > area.height()) {
        return QStringLiteral("needs %1 px tall, has %2").arg(metrics.height()).arg(area.height());
    }
    return {};
}

} // namespace textfit

// Every visible label and button under `root` whose text does not fit (see the top of the file).
inline QStringList cutTexts(const QWidget& root)
{
    QApplication::processEvents();
    QStringList cut;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(&root));
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&root) && widget != &root) {
            continue;
        }
        widget->ensurePolished();
        QString text;
        QString fault;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            fault = textfit::labelFault(label);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = textfit::plain(button->text());
            fault = textfit::buttonFault(button);
        } else {
            continue;
        }
        if (text.isEmpty()) {
            continue;
        }
        if (fault.isEmpty()) {
            fault = textfit::clippedBy(widget, &root);
        }
        if (!fault.isEmpty()) {
            cut.append(textfit::name(widget, text) + QStringLiteral(": ") + fault);
        }
    }
    return cut;
}

} // namespace korvila::test
