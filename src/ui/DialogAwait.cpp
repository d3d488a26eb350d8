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
    // The wait is set up before the dialog opens, so no ending can slip past it. The watcher
    // always emits `done` before it goes (also when the dialog is destroyed), so the wait ends.
    auto finished = qCoro(watcher, &DialogWatcher::done);
    dialog->open();
    const int result = co_await std::move(finished);
    co_return result;
}

} // namespace korvila
