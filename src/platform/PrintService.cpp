#include "platform/PrintService.h"

#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <memory>

namespace korvila {

namespace {

void printPages(const QByteArray& bytes, QPrinter& printer)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    if (pdf.status() != QPdfDocument::Status::Ready || pdf.pageCount() < 1)
        throw PrintError("the document is not a readable PDF");
    QPainter painter;
    if (!painter.begin(&printer))
        throw PrintError("the printer cannot be opened");
    // Raster pages at the printer's resolution, at most 600 dpi (an A4 page at 600 dpi is about
    // 35 MB as an image; higher gains nothing for this document).
    const int dpi = std::min(printer.resolution(), 600);
    for (int page = 0; page < pdf.pageCount(); ++page) {
        if (page > 0 && !printer.newPage())
            throw PrintError("the printer refused a page");
        const QSizeF points = pdf.pagePointSize(page);
        const QSize pixels = (points * dpi / 72.0).toSize();
        const QImage image = pdf.render(page, pixels);
        if (image.isNull())
            throw PrintError("a page could not be rendered");
        const QRect target = painter.viewport();
        painter.drawImage(QRectF(target), image);
    }
    if (!painter.end())
        throw PrintError("the printer reported an error");
}

} // namespace

QCoro::Task<bool> NativePrintService::printPdf(QString jobName, DocumentSource document)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPrintDialog dialog(&printer, parent_.data());
    dialog.setWindowTitle(jobName);
    if (dialog.exec() != QDialog::Accepted)
        co_return false;
    const QByteArray bytes = document();
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // A PDF printer: the file is the document itself.
        QFile file(printer.outputFileName());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush())
            throw PrintError("the PDF file could not be written: " + printer.outputFileName().toStdString());
        co_return true;
    }
    printPages(bytes, printer);
    co_return true;
}

QCoro::Task<bool> FakePrintService::printPdf(QString jobName, DocumentSource document)
{
    if (answer_ == Answer::cancel)
        co_return false;
    const QByteArray bytes = document();
    if (answer_ == Answer::fail)
        throw PrintError("printer failure");
    jobNames_.append(jobName);
    printed_.append(bytes);
    co_return true;
}

} // namespace korvila
