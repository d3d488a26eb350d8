#include "platform/FileSaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvila {

QString saveDialogStartPath(const QString& suggestedName)
{
    // A folder that does not exist would make the dialog fall back to the working directory,
    // which is the program's own folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(suggestedName);
}

QCoro::Task<std::optional<QString>> NativeFileSaveDialog::chooseSavePath(QString title, QString suggestedName,
                                                                         QString extension)
{
    const QString start = saveDialogStartPath(suggestedName);
    // The static dialog is the platform's own where it has one (it speaks the user's language).
    const QString filter = QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension);
    QString path = QFileDialog::getSaveFileName(parent_.data(), title, start, filter);
    if (path.isEmpty())
        co_return std::nullopt;
    if (QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) != 0)
        path += QLatin1Char('.') + extension;
    co_return path;
}

} // namespace korvila
