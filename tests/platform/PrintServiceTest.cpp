// Printing a finished PDF: where each page lands on the paper the print dialog chose, and the
// rendering that keeps the event loop turning.

#include "platform/PrintService.h"

#include "support/RunTask.h"

#include <QApplication>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTimer>
#include <gtest/gtest.h>

using namespace korvila;

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "korvila-print-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // lives for the whole test program
    return *app;
}

const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);

QSizeF points(QPageSize::PageSizeId id, bool landscape = false)
{
    const QSizeF size = QPageSize(id).size(QPageSize::Point);
    return landscape ? size.transposed() : size;
}

TEST(PagePlacement, TrueSizeWhenItFitsShrunkEvenlyWhenNotAlwaysCentred)
{
    const struct
    {
        const char* name;
        QSizeF paper;
        qreal scale; // of the A4 page
    } cases[] = {
        {"A4 on A4", points(QPageSize::A4), 1.0},
        {"A4 on Letter (shorter)", points(QPageSize::Letter), 792.0 / a4.height()},
        {"A4 on Legal (wider and longer)", points(QPageSize::Legal), 1.0},
        {"A4 on A3", points(QPageSize::A3), 1.0},
        {"A4 on A4 landscape", points(QPageSize::A4, true), a4.width() / a4.height()},
        {"A4 on A5 landscape", points(QPageSize::A5, true), points(QPageSize::A5).width() / a4.height()},
        {"A4 on A5", points(QPageSize::A5), points(QPageSize::A5).width() / a4.width()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF placed = pagePlacement(a4, c.paper);
        EXPECT_NEAR(placed.width(), a4.width() * c.scale, 0.01);
        EXPECT_NEAR(placed.height(), a4.height() * c.scale, 0.01);
        // Never stretched, always on the paper, centred both ways.
        EXPECT_NEAR(placed.width() / placed.height(), a4.width() / a4.height(), 1e-6);
        EXPECT_GE(placed.left(), -1e-9);
        EXPECT_GE(placed.top(), -1e-9);
        EXPECT_LE(placed.right(), c.paper.width() + 1e-9);
        EXPECT_LE(placed.bottom(), c.paper.height() + 1e-9);
        EXPECT_NEAR(placed.left(), c.paper.width() - placed.right(), 1e-6);
        EXPECT_NEAR(placed.top(), c.paper.height() - placed.bottom(), 1e-6);
    }
    EXPECT_TRUE(pagePlacement(a4, QSizeF()).isEmpty());
}

// A PDF of `pages` A4 pages, each entirely black, so its footprint on the paper is easy to find.
QByteArray blackPages(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.fillRect(painter.viewport(), Qt::black);
        }
    }
    return bytes;
}

// The rectangle of dark pixels on page `page` of a PDF rendered at 72 dpi (1 pixel = 1 point).
QRect inkOf(const QByteArray& bytes, int page, QSize* pageSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    *pageSize = pdf.pagePointSize(page).toSize();
    // Rendered pages are transparent where nothing was painted: lay them on white paper.
    QImage image(*pageSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).drawImage(0, 0, pdf.render(page, *pageSize));
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 64)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

TEST(PrintPages, PaintsEachPageCentredAtTrueScaleWhileTheEventLoopTurns)
{
    application();
    const QByteArray document = blackPages(2);
    for (const QPageLayout& paper :
         {QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()),
          QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF())}) {
        SCOPED_TRACE(paper.pageSize().name().toStdString());
        QByteArray printed;
        QBuffer out(&printed);
        out.open(QIODevice::WriteOnly);
        QPdfWriter printer(&out); // stands in for a printer: a paged device with its own paper
        // At 300 dpi each page takes long enough to render that the wait really suspends; a
        // tiny render could finish before it is awaited and leave no tick to count.
        printer.setResolution(300);
        printer.setPageLayout(paper);

        // Ticks of the event loop counted only while the pages are being printed.
        bool finished = false;
        int ticksWhilePrinting = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhilePrinting += finished ? 0 : 1; });
        ticker.start();
        test::runTask([](QByteArray bytes, QPdfWriter* device, bool* done) -> QCoro::Task<> {
            auto painting = paintPdfPages(bytes, *device);
            co_await std::move(painting);
            *done = true;
        }(document, &printer, &finished));
        ticker.stop();
        out.close();
        EXPECT_TRUE(finished);
        EXPECT_GT(ticksWhilePrinting, 0) << "the event loop stood still while printing";

        const QSizeF sheet = paper.fullRectPoints().size();
        const QRectF expected = pagePlacement(a4, sheet);
        for (int page = 0; page < 2; ++page) {
            QSize pageSize;
            const QRect ink = inkOf(printed, page, &pageSize);
            EXPECT_EQ(pageSize, sheet.toSize());
            EXPECT_NEAR(ink.left(), expected.left(), 2);
            EXPECT_NEAR(ink.top(), expected.top(), 2);
            EXPECT_NEAR(ink.width(), expected.width(), 2);
            EXPECT_NEAR(ink.height(), expected.height(), 2);
        }
    }
}

TEST(PrintPages, AnUnreadableDocumentFails)
{
    application();
    QByteArray printed;
    QBuffer out(&printed);
    out.open(QIODevice::WriteOnly);
    QPdfWriter printer(&out);
    EXPECT_THROW(test::runTask(paintPdfPages(QByteArray("not a pdf"), printer)), PrintFailure);
}

} // namespace
