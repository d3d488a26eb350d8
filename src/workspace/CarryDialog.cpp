/*
 * Turns a carry-over choice into the rule's unit targets and builds the one-button notice dialog
 * that the carry-over shows.
 */
#include "workspace/CarryDialog.h"

#include "ui/CustomerFormat.h"
#include "ui/KorvilaTheme.h"
#include "workspace/OrderDialogSupport.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace korvila {

// Builds the targets from the choice's (unit id, destination schedule id) pairs, taken in the
// vector's order.
UnitTargets toTargets(const MoveChoice& choice)
{
    return UnitTargets(choice.begin(), choice.end());
}

// The dialog is parented to `parent`, so Qt ownership applies, and it is not shown here; the
// caller opens or awaits it. "Mengerti" only accepts, and the title appears both as the window
// title and as the large heading.
KorvilaDialog* noticeDialog(QWidget* parent, const QString& title, const QString& text)
{
    auto* dialog = new KorvilaDialog(parent, title);
    dialog->setObjectName(QStringLiteral("notice-dialog"));
    dialog->setMinimumWidth(420);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(coloredLabel(title, KorvilaColors::ink, 21, 700, dialog));
    auto* label = coloredLabel(text, KorvilaColors::ink, 14, 400, dialog);
    label->setObjectName(QStringLiteral("notice-text"));
    label->setWordWrap(true);
    column->addWidget(label);
    auto* ok = new QPushButton(QStringLiteral("Mengerti"), dialog);
    ok->setObjectName(QStringLiteral("notice-ok"));
    primaryAction(ok);
    showButtonFocus(dialog);
    column->addWidget(ok, 0, Qt::AlignRight);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

} // namespace korvila
