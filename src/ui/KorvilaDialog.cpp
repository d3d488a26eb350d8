#include "ui/KorvilaDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace korvila {

KorvilaDialog::KorvilaDialog(QWidget* parent, const QString& title) : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    setAttribute(Qt::WA_StyledBackground);
}

void KorvilaDialog::keyPressEvent(QKeyEvent* event)
{
    if (!dismissible_ && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KorvilaDialog::closeEvent(QCloseEvent* event)
{
    if (!dismissible_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace korvila
