/*
 * Prints a finished PDF. printPdf shows the dialog, then either writes the bytes straight to a PDF
 * printer's file or hands them to paintPdfPages. That coroutine sizes every page on the blocking
 * pool and opens a painter on the device. For each page it renders an image on the pool and draws
 * it where pagePlacement puts it. Each worker call loads its own QPdfDocument from the bytes, so
 * no document object crosses threads.
 */
#include "platform/PrintService.h"

#include "platform/Blocking.h"

#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <memory>
#include <vector>

namespace korvila {

namespace {

struct LoadedPdf
{
    // Declared before pdf so it is destroyed after it: the document reads from this buffer for as
    // long as it exists.
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<QPdfDocument> pdf;
};

// The document over its own buffer, on the calling thread.
LoadedPdf loadPdf(const QByteArray& bytes)
{
    LoadedPdf loaded{std::make_unique<QBuffer>(), std::make_unique<QPdfDocument>()};
    loaded.buffer->setData(bytes);
    loaded.buffer->open(QIODevice::ReadOnly);
    loaded.pdf->load(loaded.buffer.get());
    // A document that loads but has no page counts as unreadable too, so callers always get at
    // least one page size.
    if (loaded.pdf->status() != QPdfDocument::Status::Ready || loaded.pdf->pageCount() < 1)
        throw PrintFailure(platformCodes::PRINT_DOCUMENT_UNREADABLE);
    return loaded;
}

std::vector<QSizeF> pageSizes(const QByteArray& bytes)
{
    const LoadedPdf loaded = loadPdf(bytes);
    std::vector<QSizeF> sizes;
    for (int page = 0; page < loaded.pdf->pageCount(); ++page)
        sizes.push_back(loaded.pdf->pagePointSize(page));
    return sizes;
}

QImage renderPage(const QByteArray& bytes, int page, QSize pixels)
{
    // The whole document is loaded again for each page, on the worker that renders it.
    const LoadedPdf loaded = loadPdf(bytes);
    QImage image = loaded.pdf->render(page, pixels);
    if (image.isNull())
        throw PrintFailure(platformCodes::PRINT_PAGE_UNRENDERABLE);
    return image;
}

} // namespace

QRectF pagePlacement(QSizeF page, QSizeF paper)
{
    if (page.isEmpty() || paper.isEmpty())
        return {};
    // Example: a 612 by 792 point page on A4 (595 by 842) gives scale min(1, 0.972, 1.063) =
    // 0.972, a 595 by 770 size and an offset of (0, 36); the 1.0 keeps small pages from being
    // enlarged.
    const qreal scale = std::min({1.0, paper.width() / page.width(), paper.height() / page.height()});
    const QSizeF size = page * scale;
    return QRectF(QPointF((paper.width() - size.width()) / 2, (paper.height() - size.height()) / 2), size);
}

QCoro::Task<> paintPdfPages(QByteArray bytes, QPagedPaintDevice& device)
{
    // Every awaited task is named first (g++ 12 and temporaries inside co_await).
    auto sizing = runOn(blockingPool(), [bytes] { return pageSizes(bytes); });
    const std::vector<QSizeF> sizes = co_await std::move(sizing);
    QPainter painter;
    if (!painter.begin(&device))
        throw PrintFailure(platformCodes::PRINTER_UNAVAILABLE);
    // The painter's viewport is the whole sheet in device pixels (the printer prints the full
    // page); the page layout gives the same sheet in points.
    const QRectF sheet = painter.viewport();
    const QSizeF paper = device.pageLayout().fullRectPoints().size();
    if (paper.isEmpty() || sheet.isEmpty())
        throw PrintFailure(platformCodes::PRINTER_WITHOUT_PAPER_SIZE);
    // Device pixels per point on each axis, so a placement computed in points lands on the sheet.
    const qreal toPixelsX = sheet.width() / paper.width();
    const qreal toPixelsY = sheet.height() / paper.height();
    // Raster pages at the printer's resolution, at most 600 dpi (an A4 page at 600 dpi is about
    // 35 MB as an image; higher gains nothing for this document).
    const int dpi = std::min(device.logicalDpiX(), 600);
    for (int page = 0; page < static_cast<int>(sizes.size()); ++page) {
        // The first page uses the sheet that begin() opened; each later page asks the device for a
        // new sheet.
        if (page > 0 && !device.newPage())
            throw PrintFailure(platformCodes::PRINTER_REFUSED_PAGE);
        const QRectF placed = pagePlacement(sizes[static_cast<std::size_t>(page)], paper);
        // Image size from points at dpi: a page filling A4 at 600 dpi is 595*600/72 by 842*600/72,
        // rounded to 4958 by 7017 pixels.
        const QSize pixels = (placed.size() * dpi / 72.0).toSize();
        auto rendering =
            runOn(blockingPool(), [bytes, page, pixels] { return renderPage(bytes, page, pixels); });
        const QImage image = co_await std::move(rendering);
        painter.drawImage(QRectF(placed.x() * toPixelsX, placed.y() * toPixelsY, placed.width() * toPixelsX,
                                 placed.height() * toPixelsY),
                          image);
    }
    if (!painter.end())
        throw PrintFailure(platformCodes::PRINTER_ERROR);
}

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
    // The document is requested only after the user accepted, so a cancelled dialog never calls
    // the source; anything the source throws leaves the coroutine.
    const QByteArray bytes = document();
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // A PDF printer: the file is the document itself.
        QFile file(printer.outputFileName());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush())
            throw PrintFailure(platformCodes::PRINT_FILE_WRITE_FAILED);
        co_return true;
    }
    auto painting = paintPdfPages(bytes, printer);
    co_await std::move(painting);
    co_return true;
}

} // namespace korvila
