#pragma once
// The one main window of the application: the page stack with its navigator and the snack bar
// overlay above it.

#include <QWidget>

class QStackedWidget;

namespace korvila {

class Navigator;
class SnackBar;

class KorvilaWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KorvilaWindow(QWidget* parent = nullptr);
    ~KorvilaWindow() override;

    // The Korvila window holding `widget`: its own window, or for a dialog the window of its
    // parent chain. nullptr when there is none.
    static KorvilaWindow* of(const QWidget* widget);

    Navigator* navigator() const { return navigator_; }
    SnackBar* snackBar() const { return snackBar_; }

private:
    QStackedWidget* stack_;
    Navigator* navigator_;
    SnackBar* snackBar_;
};

} // namespace korvila
