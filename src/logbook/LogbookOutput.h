#pragma once
// Writing and printing the logbook's files. `allowed` is the caller's access check (the page is
// still shown, the session open and holding a ledger); it is asked before anything starts and
// again right before writing or handing the document to the printer, so a session closed while
// a dialog was open leaves nothing behind.

#include "platform/FileSaveDialog.h"
#include "platform/PrintService.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace korvila {

using AccessCheck = std::function<bool()>;

class LogbookOutput
{
public:
    virtual ~LogbookOutput() = default;
    // True when the file was written; false when not allowed or the user cancelled. A failed
    // write throws LogbookFailure "FILE_WRITE_FAILED" and leaves any earlier file untouched.
    virtual QCoro::Task<bool> save(QByteArray bytes, QString fileName, QString extension,
                                   AccessCheck allowed) = 0;
    // True when the document was handed to the print service; false when not allowed or the
    // user cancelled. Access lost before the service takes the document: "SESSION_CHANGED".
    virtual QCoro::Task<bool> printPdf(QByteArray bytes, AccessCheck allowed) = 0;
};

class NativeLogbookOutput : public LogbookOutput
{
public:
    NativeLogbookOutput(std::shared_ptr<FileSaveDialog> dialog, std::shared_ptr<PrintService> printer);

    QCoro::Task<bool> save(QByteArray bytes, QString fileName, QString extension,
                           AccessCheck allowed) override;
    QCoro::Task<bool> printPdf(QByteArray bytes, AccessCheck allowed) override;

private:
    std::shared_ptr<FileSaveDialog> dialog_;
    std::shared_ptr<PrintService> printer_;
};

} // namespace korvila
