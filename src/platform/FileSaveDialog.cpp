#include "platform/FileSaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvila {

QCoro::Task<std::optional<QString>> NativeFileSaveDialog::chooseSavePath(QString title, QString suggestedName,
                                                                         QString extension)
{
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    start = start.isEmpty() ? suggestedName : QDir(start).filePath(suggestedName);
    const QString filter = QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension);
    QString path = QFileDialog::getSaveFileName(parent_.data(), title, start, filter);
    if (path.isEmpty())
        co_return std::nullopt;
    if (QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) != 0)
        path += QLatin1Char('.') + extension;
    co_return path;
}

QCoro::Task<std::optional<QString>> FakeFileSaveDialog::chooseSavePath(QString title, QString suggestedName,
                                                                       QString extension)
{
    requests_.append({title, suggestedName, extension});
    if (answer_.isEmpty())
        co_return std::nullopt;
    // Copied explicitly: g++ 12 moves from a member named in co_return.
    const QString answer = answer_;
    co_return answer;
}

} // namespace korvila
