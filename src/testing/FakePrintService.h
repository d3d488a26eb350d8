#pragma once
// A print service for tests: answers as told and records what was printed.

#include "platform/PrintService.h"

#include <QList>
#include <QStringList>

namespace korvila {

class FakePrintService : public PrintService
{
public:
    enum class Answer
    {
        print,
        cancel,
        fail
    };
    void answerWith(Answer answer) { answer_ = answer; }
    QCoro::Task<bool> printPdf(QString jobName, DocumentSource document) override;

    const QList<QByteArray>& printed() const { return printed_; }
    const QStringList& jobNames() const { return jobNames_; }

private:
    Answer answer_ = Answer::print;
    QList<QByteArray> printed_;
    QStringList jobNames_;
};

} // namespace korvila
