#pragma once
// The base of the application's dialogs: white, modal, with a switch that keeps it open
// (Escape and the window's close button do nothing) while it is busy. Show it with
// awaitDialog; close it with accept() or reject(), which always work.

#include <QDialog>

namespace korvila {

class KorvilaDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KorvilaDialog(QWidget* parent, const QString& title = QStringLiteral("Korvila"));

    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    bool isDismissible() const { return dismissible_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool dismissible_ = true;
};

} // namespace korvila
