/*
 * Builds the main window. The constructor creates the page stack, a Navigator over it and the
 * snack bar, lays out the stack edge to edge, and sizes the window to fit its screen. of finds the
 * window that holds a widget by walking up its parents. The destructor deletes the navigator
 * before Qt deletes the remaining children, including the stack and its pages.
 */
#include "ui/KorvilaWindow.h"

#include "ui/BrandLogo.h"
#include "ui/Navigator.h"
#include "ui/ScreenFit.h"
#include "ui/SnackBar.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace korvila {

KorvilaWindow::KorvilaWindow(QWidget* parent)
    : QWidget(parent), stack_(new QStackedWidget(this)), navigator_(new Navigator(stack_, this)),
      snackBar_(new SnackBar(this))
{
    setObjectName(QStringLiteral("korvila-window"));
    setWindowTitle(QStringLiteral("Korvila"));
    setWindowIcon(korvilaLogoIcon());
    stack_->setObjectName(QStringLiteral("page-stack"));
    auto* layout = new QVBoxLayout(this);
    // Zero margins let the page stack fill the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    // Within the screen; the product's top-level window (KorvilaBootstrap) also sets its minimum.
    resize(fitWindowSize(preferredSize, minimumWindowSize, usableArea(this)));
}

KorvilaWindow::~KorvilaWindow()
{
    // Waiters for pages resume while the pages still exist.
    delete navigator_;
    // Reset so that navigator() returns null instead of a dangling pointer for the rest of
    // destruction.
    navigator_ = nullptr;
}

KorvilaWindow* KorvilaWindow::of(const QWidget* widget)
{
    // Starts with the widget itself and follows parentWidget, which for a dialog leads through its
    // parent to the main window; the first match wins, and nullptr means the chain ended.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // qobject_cast needs a non-const pointer to return a non-const window, hence the
        // const_cast.
        if (auto* window = qobject_cast<KorvilaWindow*>(const_cast<QWidget*>(w))) {
            return window;
        }
    }
    return nullptr;
}

} // namespace korvila
