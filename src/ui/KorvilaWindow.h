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

    // The size the window was designed for and the least it works at; a top-level window takes
    // the preferred size shrunk to the usable area of its screen (ui/ScreenFit.h).
    static constexpr QSize preferredSize{1100, 760};
    static constexpr QSize minimumWindowSize{720, 540};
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
