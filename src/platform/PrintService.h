#pragma once
// The system's print service behind an interface, so tests can answer it. A job is a finished
// PDF: the service shows the print dialog and, once the user confirmed, asks for the document
// through a callback, which hands over the bytes as they are (or throws when they may no longer
// be printed; the exception reaches the caller and nothing is printed).

#include "platform/PlatformCodes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPagedPaintDevice>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>

namespace korvila {

class PrintService
{
public:
    using DocumentSource = std::function<QByteArray()>;
    virtual ~PrintService() = default;
    // True when the job was handed to the printer, false when the user cancelled. A document
    // the printer cannot take (unreadable PDF, printer error) throws PrintFailure.
    virtual QCoro::Task<bool> printPdf(QString jobName, DocumentSource document) = 0;
};

// Where a document page of `page` points lands on paper of `paper` points (both in points, the
// result in paper points): at its true size when it fits, otherwise shrunk evenly until it does;
// always centred and never stretched, whatever paper or orientation the print dialog chose.
QRectF pagePlacement(QSizeF page, QSizeF paper);

// Paints every page of a PDF on a paged device (a printer), each placed by pagePlacement on the
// device's paper. Pages are rendered to images on a worker thread, one at a time, so the event
// loop keeps turning; only the finished image is painted here. The device must outlive the wait.
// Throws PrintFailure when the document cannot be read or the device refuses.
QCoro::Task<> paintPdfPages(QByteArray bytes, QPagedPaintDevice& device);

// QPrintDialog and QPrinter: A4 portrait, the whole page, the application's layout. The print
// dialog is the platform's own where it has one. A PDF printer receives the very bytes of the
// document; any other printer gets its pages rendered from them at up to 600 dpi.
class NativePrintService : public PrintService
{
public:
    explicit NativePrintService(QWidget* parent = nullptr) : parent_(parent) {}
    QCoro::Task<bool> printPdf(QString jobName, DocumentSource document) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace korvila
