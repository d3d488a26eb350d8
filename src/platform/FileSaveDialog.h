#pragma once
// The system's file-save dialog behind an interface, so tests can answer it with a path or a
// cancel (testing/FakeFileSaveDialog.h). The real one is QFileDialog's static save dialog: the platform's own
// where there is one.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace korvila {

class FileSaveDialog
{
public:
    virtual ~FileSaveDialog() = default;
    // Asks where to save: `title` on the dialog, `suggestedName` as the proposed file name and
    // `extension` (without dot, e.g. "csv") as the only file type. The chosen path, or none when
    // the user cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName,
                                                               QString extension) = 0;
};

// Where the save dialog starts: the suggested name in the user's documents folder, or in the
// home folder when there is no documents folder.
QString saveDialogStartPath(const QString& suggestedName);

class NativeFileSaveDialog : public FileSaveDialog
{
public:
    // The dialog is modal to `parent` (may be null). A chosen name without the extension gets it.
    explicit NativeFileSaveDialog(QWidget* parent = nullptr) : parent_(parent) {}
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName,
                                                       QString extension) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace korvila
