#pragma once
// Finds texts a screen cuts off. Header-only; for widget tests.
//
//   #include "support/TextFit.h"
//   EXPECT_EQ(korvila::test::cutTexts(*dialog), QStringList());
//
// cutTexts(root) lays `root` out and lists every visible QLabel and button (push buttons, check
// boxes, radio buttons, tool buttons that show text) under `root`, `root` included, whose text
// needs more room than the widget gives it:
//   * a label smaller than it measures itself (its size hint; for a wrapping label the height
//     for its width, and no single word wider than the label),
//   * a button whose label area (the style's contents rectangle, icon included) is narrower or
//     lower than the text,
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
#include <QRegularExpression>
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
    // The label's own measure (font, margins, indent, frame), as its layout asked for it: the
    // height for its width when it wraps, else its size hint.
    if (label->wordWrap()) {
        // A single word wider than the label is cut even when it wraps.
        const QFontMetrics metrics(label->font());
        const int room = label->contentsRect().width() - 2 * label->margin();
        for (const QString& word :
             text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            if (metrics.horizontalAdvance(word) > room) {
                return QStringLiteral("the word \"%1\" needs %2 px wide, has %3")
                    .arg(word)
                    .arg(metrics.horizontalAdvance(word))
                    .arg(room);
            }
        }
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height()) {
            return QStringLiteral("needs %1 px tall, has %2").arg(needed).arg(label->height());
        }
        return {};
    }
    const QSize needed = label->sizeHint();
    if (needed.width() > label->width()) {
        return QStringLiteral("needs %1 px wide, has %2").arg(needed.width()).arg(label->width());
    }
    if (needed.height() > label->height()) {
        return QStringLiteral("needs %1 px tall, has %2").arg(needed.height()).arg(label->height());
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
