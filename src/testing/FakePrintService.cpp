/*
 * For cancel, the fake returns false before building the document. For fail, it throws after
 * building it. For print, it records the job name and the bytes, and only then.
 */
#include "testing/FakePrintService.h"

namespace korvila {

QCoro::Task<bool> FakePrintService::printPdf(QString jobName, DocumentSource document)
{
    if (answer_ == Answer::cancel)
        co_return false;
    const QByteArray bytes = document();
    if (answer_ == Answer::fail)
        throw PrintFailure(platformCodes::PRINT_FAILED);
    jobNames_.append(jobName);
    printed_.append(bytes);
    co_return true;
}

} // namespace korvila
