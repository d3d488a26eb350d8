/*
 * Keeps a stack of routes, each pairing a page with a RouteToken and a connection to the page's
 * destroyed signal. push, pop, popUntilRemoved and replace change routes_ and, while the
 * QStackedWidget still exists, show the new top in it. Each route leaves through one of three
 * paths: remove, replace or the destructor. Each path drops the destroyed connection and finishes
 * the token, and finishing resumes the coroutines waiting in closed() or pushAndWait(). A page
 * that someone else deletes is removed through pageDestroyed, which does not delete it again.
 */
#include "ui/Navigator.h"

#include "ui/KorvilaWindow.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QStackedWidget>
#include <algorithm>

namespace korvila {

struct Navigator::Route
{
    QWidget* page = nullptr;
    RouteToken* token = nullptr;
    QMetaObject::Connection destroyedConnection;
};

void RouteToken::finish()
{
    // Later calls are ignored, so closed is emitted at most once.
    if (finished_) {
        return;
    }
    finished_ = true;
    Q_EMIT closed();
    deleteLater();
}

Navigator::Navigator(QStackedWidget* stack, QObject* parent) : QObject(parent), stack_(stack) {}

Navigator::~Navigator()
{
    // Let everyone waiting for a page resume before the pages go away with the window.
    while (!routes_.empty()) {
        Route* route = routes_.back();
        routes_.pop_back();
        QObject::disconnect(route->destroyedConnection);
        route->token->finish();
        delete route;
    }
}

Navigator* Navigator::of(const QWidget* widget)
{
    KorvilaWindow* window = KorvilaWindow::of(widget);
    return window ? window->navigator() : nullptr;
}

void Navigator::push(QWidget* page)
{
    // The check runs only in debug builds.
    Q_ASSERT(page && !contains(page));
    auto* route = new Route{page, new RouteToken(), {}};
    route->destroyedConnection =
        connect(page, &QObject::destroyed, this, &Navigator::pageDestroyed, Qt::DirectConnection);
    routes_.push_back(route);
    if (stack_) {
        stack_->addWidget(page);
        stack_->setCurrentWidget(page);
    }
    Q_EMIT topChanged(page);
}

bool Navigator::pop()
{
    // The bottom page is never popped.
    if (routes_.size() < 2) {
        return false;
    }
    remove(routes_.size() - 1, true);
    Q_EMIT topChanged(top());
    return true;
}

bool Navigator::popUntilRemoved(QWidget* page)
{
    const auto it = std::find_if(routes_.begin(), routes_.end(), [&](Route* r) { return r->page == page; });
    if (it == routes_.end()) {
        return false;
    }
    const std::size_t index = static_cast<std::size_t>(it - routes_.begin());
    // With routes A, B and C and page B, index is 1: C and then B are removed, one at a time from
    // the top.
    while (routes_.size() > index) {
        remove(routes_.size() - 1, true);
    }
    Q_EMIT topChanged(top());
    return true;
}

void Navigator::replace(QWidget* page)
{
    if (routes_.empty()) {
        push(page);
        return;
    }
    Route* old = routes_.back();
    // The old route is taken off first, so the new page takes its place in routes_.
    routes_.pop_back();
    // Push first so the stack never shows the page below for a moment.
    push(page);
    // deleteLater fires destroyed only later; disconnecting first keeps that from being handled as
    // a second removal.
    QObject::disconnect(old->destroyedConnection);
    if (stack_) {
        stack_->removeWidget(old->page);
    }
    old->page->hide();
    old->page->deleteLater();
    old->token->finish();
    delete old;
}

void Navigator::remove(std::size_t index, bool deletePage)
{
    Route* route = routes_[index];
    // The route is erased before its token finishes, so resumed awaiters see the stack without it.
    routes_.erase(routes_.begin() + static_cast<std::ptrdiff_t>(index));
    QObject::disconnect(route->destroyedConnection);
    // deletePage is false when the page is already being destroyed.
    if (deletePage) {
        if (stack_) {
            stack_->removeWidget(route->page);
        }
        route->page->hide();
        route->page->deleteLater();
    }
    if (stack_ && !routes_.empty()) {
        stack_->setCurrentWidget(routes_.back()->page);
    }
    route->token->finish();
    delete route;
}

void Navigator::pageDestroyed(QObject* page)
{
    // A page deleted by someone else leaves the stack like a popped one.
    const auto it = std::find_if(routes_.begin(), routes_.end(), [&](Route* r) { return r->page == page; });
    if (it == routes_.end()) {
        return;
    }
    // Only the removal of the top page changes what is shown.
    const bool wasTop = it + 1 == routes_.end();
    remove(static_cast<std::size_t>(it - routes_.begin()), false);
    if (wasTop) {
        Q_EMIT topChanged(top());
    }
}

QCoro::Task<> Navigator::pushAndWait(QWidget* page)
{
    push(page);
    co_await closed(page);
}

QCoro::Task<> Navigator::closed(QWidget* page)
{
    const auto it = std::find_if(routes_.begin(), routes_.end(), [&](Route* r) { return r->page == page; });
    // A page that is not on the stack finishes the wait at once.
    if (it == routes_.end()) {
        co_return;
    }
    const QPointer<RouteToken> token((*it)->token);
    if (!token) {
        co_return;
    }
    // The token always emits before it is deleted, so this wait always ends.
    auto closing = qCoro(token.data(), &RouteToken::closed);
    co_await std::move(closing);
}

QWidget* Navigator::top() const
{
    return routes_.empty() ? nullptr : routes_.back()->page;
}

bool Navigator::contains(const QWidget* page) const
{
    return std::any_of(routes_.begin(), routes_.end(), [&](Route* r) { return r->page == page; });
}

bool Navigator::isTop(const QWidget* page) const
{
    // A null page is never on top, even when the stack is empty.
    return page && top() == page;
}

bool Navigator::modalDialogOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}

bool Navigator::isCurrent(const QWidget* page) const
{
    return isTop(page) && !modalDialogOpen();
}

} // namespace korvila
