/*
 * Tests the page stack held by a KorvilaWindow, the coroutine helpers that wait on pages and
 * dialogs, KorvilaDialog's dismissible switch, and the window's snack bar. Pages are plain widgets
 * with an object name, so test::find and top() can identify them. pushAndWait and awaitDialog are
 * driven through small coroutines that write their outcome into a local, and the test polls that
 * local with test::waitUntil. Removed pages go through deferred deletion, so flushDeletes must run
 * before a QPointer is checked for null.
 */
#include "ui/Navigator.h"

#include "GuiTest.h"
#include "ui/DialogAwait.h"
#include "ui/KorvilaDialog.h"
#include "ui/KorvilaWindow.h"
#include "ui/NavigationBar.h"
#include "ui/SnackBar.h"

#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

using namespace korvila;
using namespace std::chrono_literals;

namespace {

// The object name is the key that test::find and the objectName checks below look for.
QWidget* page(const QString& key)
{
    auto* widget = new QWidget;
    widget->setObjectName(key);
    return widget;
}

// Records when a page has left the navigator.
QCoro::Task<> waitClosed(Navigator* navigator, QWidget* page, bool* closed)
{
    // The page is pushed before the coroutine first suspends, so the stack already holds it when
    // waitClosed returns. closed is set whether the page is popped, deleted or lost with its
    // window.
    co_await navigator->pushAndWait(page);
    *closed = true;
}

// -1 in the caller's variable marks a dialog that has not finished yet.
QCoro::Task<> waitDialog(QDialog* dialog, int* result)
{
    *result = co_await awaitDialog(dialog);
}

// A shown window whose navigator holds `first` as its only page.
struct NavigatorWindow
{
    KorvilaWindow window;
    // This is initialised from window, which is declared first; reversing the two members would
    // call navigator() on a window not yet built.
    Navigator* navigator = window.navigator();

    explicit NavigatorWindow(QWidget* first)
    {
        // The window is shown before the first page is pushed.
        test::showAt(&window, {800, 600});
        navigator->push(first);
    }
};

void flushDeletes()
{
    // Pages removed from the stack are deleted later, not at once. Dispatching the pending
    // DeferredDelete events makes their QPointers turn null now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

TEST(Navigator, OwnsThePageStack)
{
    QWidget* home = page("home");
    NavigatorWindow shown(home);
    KorvilaWindow& window = shown.window;
    Navigator* navigator = shown.navigator;
    // With only one page on the stack, pop refuses and returns false.
    EXPECT_FALSE(navigator->pop()); // the last page stays

    QPointer<QWidget> workspace = page("workspace");
    navigator->push(workspace);
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_TRUE(navigator->isTop(workspace));
    EXPECT_FALSE(navigator->isTop(home));
    EXPECT_TRUE(workspace->isVisible());
    EXPECT_FALSE(home->isVisible());
    EXPECT_EQ(Navigator::of(workspace), navigator);

    // This QPointer watches the page that replace is about to remove.
    QPointer<QWidget> replaced = workspace.data();
    navigator->replace(page("print"));
    EXPECT_TRUE(navigator->isTop(test::find(&window, "print")));
    flushDeletes();
    EXPECT_TRUE(replaced.isNull());

    QPointer<QWidget> print = navigator->top();
    EXPECT_TRUE(navigator->pop());
    flushDeletes();
    EXPECT_TRUE(print.isNull()); // popped pages are deleted
    EXPECT_TRUE(navigator->isTop(home));
    EXPECT_TRUE(home->isVisible());
}

TEST(Navigator, KnowsWhenAModalDialogCoversThePage)
{
    QWidget* workspace = page("workspace");
    NavigatorWindow shown(workspace);
    Navigator* navigator = shown.navigator;
    EXPECT_TRUE(navigator->isCurrent(workspace));

    // The dialog's parent is the workspace, which is how Navigator::of reaches the navigator from
    // inside the dialog.
    auto* dialog = new QDialog(workspace);
    int result = -1;
    waitDialog(dialog, &result);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_TRUE(navigator->isTop(workspace));
    // isTop concerns only the stack; isCurrent is also false while a modal dialog covers the page.
    EXPECT_FALSE(navigator->isCurrent(workspace));
    EXPECT_EQ(Navigator::of(dialog), navigator); // found from inside the dialog too

    dialog->accept();
    ASSERT_TRUE(test::waitUntil([&] { return result != -1; }));
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(navigator->isCurrent(workspace));

    // A page pushed above the workspace covers it too.
    navigator->push(page("print"));
    EXPECT_FALSE(navigator->isCurrent(workspace));
    delete dialog;
}

TEST(Navigator, WaitersResumeHoweverThePageLeaves)
{
    // Held in a unique_ptr so the window can be destroyed partway through the test.
    auto window = std::make_unique<KorvilaWindow>();
    Navigator* navigator = window->navigator();
    navigator->push(page("home"));

    bool popped = false;
    waitClosed(navigator, page("a"), &popped);
    EXPECT_FALSE(popped);
    navigator->pop();
    EXPECT_TRUE(test::waitUntil([&] { return popped; }));

    // Deleted by someone else: it leaves the stack and the page below is shown again.
    bool deleted = false;
    QWidget* b = page("b");
    waitClosed(navigator, b, &deleted);
    // Deleting the page from outside removes it from the stack and resumes its waiter.
    delete b;
    EXPECT_TRUE(test::waitUntil([&] { return deleted; }));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->top()->objectName(), QStringLiteral("home"));

    // The whole window closing: still resumed, never left hanging.
    bool closedWithWindow = false;
    waitClosed(navigator, page("c"), &closedWithWindow);
    // Destroying the window while page c is still on the stack must still resume the waiter.
    window.reset();
    EXPECT_TRUE(test::waitUntil([&] { return closedWithWindow; }));
}

TEST(AwaitDialog, ADestroyedDialogCountsAsRejected)
{
    auto* dialog = new QDialog;
    int result = -1;
    waitDialog(dialog, &result);
    // The dialog is deleted before it ever finishes; the waiter must still get Rejected.
    delete dialog;
    EXPECT_TRUE(test::waitUntil([&] { return result != -1; }));
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST(KorvilaDialog, StaysOpenWhileNotDismissible)
{
    KorvilaWindow window;
    test::showAt(&window, {800, 600});
    auto* dialog = new KorvilaDialog(&window);
    int result = -1;
    waitDialog(dialog, &result);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }));

    // While not dismissible, both Escape and close() leave the dialog open and the waiter
    // unresumed.
    dialog->setDismissible(false);
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    // Pending events are processed so that a hide, had one been queued, would already show in the
    // check below.
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(result, -1);

    dialog->setDismissible(true);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return result != -1; }));
    EXPECT_EQ(result, QDialog::Rejected);
    delete dialog;
}

TEST(SnackBar, ShowsANoticeForItsDurationOnly)
{
    KorvilaWindow window;
    test::showAt(&window, {800, 600});
    QWidget* home = page("home");
    window.navigator()->push(home);
    SnackBar* bar = window.snackBar();
    EXPECT_EQ(bar->duration(), 4000ms);
    // The default of 4 s is shortened so the test can watch a notice expire.
    bar->setDuration(80ms);

    // The free showNotice finds the snack bar through the widget's window and returns whether it
    // found one.
    EXPECT_TRUE(showNotice(home, QStringLiteral("Kontak bantuan disalin")));
    EXPECT_TRUE(bar->isShowing());
    EXPECT_EQ(bar->text(), QStringLiteral("Kontak bantuan disalin"));
    // Above the pages, inside the window, at its bottom.
    EXPECT_TRUE(window.rect().contains(bar->geometry()));
    EXPECT_GT(bar->geometry().top(), window.height() / 2);
    // At 40 ms of 80 the notice must still be showing.
    QTest::qWait(40);
    EXPECT_TRUE(bar->isShowing());
    // A newer notice replaces the shown one and starts its own time.
    bar->showNotice(QStringLiteral("Kedua"));
    QTest::qWait(50);
    EXPECT_EQ(bar->text(), QStringLiteral("Kedua"));
    EXPECT_TRUE(test::waitUntil([&] { return !bar->isShowing(); }, 2s));

    QWidget loose;
    // A widget outside any KorvilaWindow has no snack bar to reach, so the call reports false.
    EXPECT_FALSE(showNotice(&loose, QStringLiteral("nowhere")));
}

TEST(SnackBar, FloatsAboveThePagesNavigationBar)
{
    KorvilaWindow window;
    auto* workspace = page("workspace");
    auto* column = new QVBoxLayout(workspace);
    column->addStretch();
    auto* navigation = new NavigationBar;
    navigation->addDestination(QStringLiteral("today"), QStringLiteral("Hari ini"));
    column->addWidget(navigation);
    window.navigator()->push(workspace);
    test::showAt(&window, {800, 600});

    showNotice(workspace, QStringLiteral("Kontak bantuan disalin"));
    // The top of the page's navigation bar, in window coordinates; the snack bar's bottom must not
    // pass below it.
    const int navigationTop = navigation->mapTo(&window, QPoint(0, 0)).y();
    EXPECT_LE(window.snackBar()->geometry().bottom(), navigationTop);
}

} // namespace
