#include "ui/DialogAwait.h"

#include <QCoro/QCoroSignal>

namespace korvila {

DialogWatcher::DialogWatcher(QDialog* dialog)
{
    connect(dialog, &QDialog::finished, this, &DialogWatcher::finish);
    connect(dialog, &QObject::destroyed, this, [this] { finish(QDialog::Rejected); });
}

void DialogWatcher::finish(int result)
{
    if (finished_) {
        return;
    }
    finished_ = true;
    Q_EMIT done(result);
    deleteLater();
}

QCoro::Task<int> awaitDialog(QDialog* dialog)
{
    auto* watcher = new DialogWatcher(dialog);
    dialog->open();
    // The form with an (infinite) time-out yields an optional, which stays well-defined even
    // if the watcher were gone before the wait began.
    const std::optional<int> result =
        co_await qCoro(watcher, &DialogWatcher::done, std::chrono::milliseconds{-1});
    co_return result.value_or(int(QDialog::Rejected));
}

} // namespace korvila
