#include "workspace/OrderDialogSupport.h"

#include "ui/KorvilaDialog.h"
#include "ui/KorvilaTheme.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace korvila {

QVBoxLayout* dialogFrame(KorvilaDialog* dialog, const QString& title, int width, QHBoxLayout** actions)
{
    dialog->setWindowTitle(title);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialog-title"));
    setTextRole(heading, TextRole::titleLarge);
    outer->addWidget(heading);

    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setFixedWidth(width);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    scroll->setWidget(body);
    scroll->setMinimumWidth(width + 16);
    outer->addWidget(scroll, 1);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    outer->addLayout(row);
    *actions = row;
    // Room for the usual content; longer content scrolls.
    dialog->resize(width + 64, 640);
    return column;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::bodySmall);
    return label;
}

QLabel* messageLine(QWidget* parent, const QString& key)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    setTextRole(label, TextRole::error);
    label->hide();
    return label;
}

void showMessage(QLabel* line, const QString& text)
{
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

void setEntryEnabled(QComboBox* box, int index, bool enabled)
{
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model())) {
        if (QStandardItem* item = model->item(index)) {
            item->setEnabled(enabled);
        }
    }
}

} // namespace korvila
