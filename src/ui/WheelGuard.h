#pragma once
// The one application-wide rule for the mouse wheel over value controls (drop-downs, spin and
// date boxes): over a closed control that does not have the keyboard focus the wheel scrolls the
// page around it and never changes the value; a focused control (or an open drop-down list)
// chooses as usual. The controls also lose the toolkit's "wheel gives focus" policy, so turning
// the wheel over them cannot focus them and then change them.
//
// korvilaTheme() installs it, so every screen, dialog and themed test of the application has it.
// Screens never write their own wheel handling for this.

#include <QObject>

class QApplication;
class QWidget;

namespace korvila {

class WheelGuard : public QObject
{
    Q_OBJECT
public:
    // Installs the guard on `app` once; later calls return the installed guard.
    static WheelGuard* install(QApplication& app);

    // Whether a wheel turn over `widget` changes its value there (false: the page scrolls).
    static bool wheelChoosesIn(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace korvila
