#include "logbook/LogbookOutput.h"

#include "logbook/LogbookFailure.h"

#include <QSaveFile>

namespace korvila {

NativeLogbookOutput::NativeLogbookOutput(std::shared_ptr<FileSaveDialog> dialog,
                                         std::shared_ptr<PrintService> printer)
    : dialog_(std::move(dialog)), printer_(std::move(printer))
{
}

QCoro::Task<bool> NativeLogbookOutput::save(QByteArray bytes, QString fileName, QString extension,
                                            AccessCheck allowed)
{
    if (!allowed())
        co_return false;
    // The dialog lives as long as this call, even if the output object goes away meanwhile.
    const std::shared_ptr<FileSaveDialog> dialog = dialog_;
    // No temporaries inside a co_await expression: g++ 12 may destroy them twice.
    const QString title = QStringLiteral("Simpan ekspor Korvila");
    const std::optional<QString> path = co_await dialog->chooseSavePath(title, fileName, extension);
    if (!path || !allowed())
        co_return false;
    // Written beside the target and renamed over it on commit, flushed to disk first.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw LogbookFailure("FILE_WRITE_FAILED");
    co_return true;
}

QCoro::Task<bool> NativeLogbookOutput::printPdf(QByteArray bytes, AccessCheck allowed)
{
    if (!allowed())
        co_return false;
    const std::shared_ptr<PrintService> printer = printer_;
    const QString jobName = QStringLiteral("Logbook Korvila");
    const PrintService::DocumentSource document = [bytes, allowed]() {
        if (!allowed())
            throw LogbookFailure("SESSION_CHANGED");
        return bytes;
    };
    const bool printed = co_await printer->printPdf(jobName, document);
    co_return printed;
}

} // namespace korvila
