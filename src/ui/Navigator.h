#pragma once
// How a screen of Korvila is built
// ---------------------------------
// * A screen is a QWidget page. Controls that tests and automation address get a fixed
//   objectName key ("add-orders", "primary-action", ...); tests find them by that key.
// * Pages live on the one Navigator of the KorvilaWindow: `Navigator::of(widget)->push(page)`.
//   The navigator owns pushed pages and deletes them when they are popped. A screen that must
//   act when a page it opened is closed awaits `navigator->pushAndWait(page)`.
// * A dialog is a KorvilaDialog (a QDialog) awaited as a coroutine: `int result = co_await
// awaitDialog(dialog)`,
//   then its fields are read; the caller owns and deletes the dialog.
// * Member coroutines take `QPointer self(this)` before the first co_await and return when it
//   is null afterwards (see awaitDialog and DESIGN notes on coroutines).
// * Transient notices go through the window's snack bar: `showNotice(widget, text)`.
// * Looks come from the theme roles (KorvilaTheme.h: KorvilaColors, TextRole, ButtonKind,
//   setCard); a screen writes no literal colour, font or style sheet of its own.
// * Timers that must act only while the screen is what the user sees ask
//   `navigator->isCurrent(this)`: the page is on top and no modal dialog covers it.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

class QStackedWidget;

namespace korvila {

class Navigator : public QObject
{
    Q_OBJECT
public:
    // Pages are shown in `stack`, which must outlive the navigator or be its parent's child.
    explicit Navigator(QStackedWidget* stack, QObject* parent = nullptr);
    ~Navigator() override;

    // The navigator of the window that holds `widget` (also from inside a dialog whose parent
    // is that window), or nullptr.
    static Navigator* of(const QWidget* widget);

    // Shows `page` on top and takes ownership of it.
    void push(QWidget* page);
    // Removes the top page (never the last one) and deletes it. Returns false when only one
    // page or none is left.
    bool pop();
    // Removes `page` and every page above it. Returns false when the page is not on the stack.
    bool popUntilRemoved(QWidget* page);
    // Replaces the top page by `page`; the old top page is deleted.
    void replace(QWidget* page);

    // Pushes `page` and finishes when it has left the stack (popped, replaced, deleted, or
    // the navigator destroyed). Never touches the navigator after the wait.
    QCoro::Task<> pushAndWait(QWidget* page);
    // Finishes when `page` (which must be on the stack) has left it.
    QCoro::Task<> closed(QWidget* page);

    QWidget* top() const;
    int depth() const { return static_cast<int>(routes_.size()); }
    bool contains(const QWidget* page) const;
    // `page` is the top-most page.
    bool isTop(const QWidget* page) const;
    // A modal dialog (or any modal window of the application) is open.
    static bool modalDialogOpen();
    // `page` is the top-most page and no modal dialog covers it.
    bool isCurrent(const QWidget* page) const;

Q_SIGNALS:
    void topChanged(QWidget* top);

private:
    struct Route;
    void remove(std::size_t index, bool deletePage);
    void pageDestroyed(QObject* page);

    QPointer<QStackedWidget> stack_;
    std::vector<Route*> routes_;
};

// Emits `closed` exactly once, when its page leaves the navigator; then deletes itself later.
// It is never destroyed before emitting, so awaiting it is safe.
class RouteToken : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void finish();
Q_SIGNALS:
    void closed();

private:
    bool finished_ = false;
};

} // namespace korvila
