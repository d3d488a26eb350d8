#pragma once
// Showing a dialog and awaiting its result inside a coroutine.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QObject>

namespace korvila {

// Opens `dialog` modally (QDialog::open) and finishes with its result code once it has
// finished. A dialog destroyed before finishing counts as rejected, so the wait always ends.
// The caller keeps ownership: read the dialog's fields after the wait through a QPointer,
// then delete it.
QCoro::Task<int> awaitDialog(QDialog* dialog);

// Emits `done` exactly once, when its dialog finished or was destroyed; never destroyed
// before emitting, which makes it safe to await.
class DialogWatcher : public QObject
{
    Q_OBJECT
public:
    explicit DialogWatcher(QDialog* dialog);
Q_SIGNALS:
    void done(int result);

private:
    void finish(int result);
    bool finished_ = false;
};

} // namespace korvila
