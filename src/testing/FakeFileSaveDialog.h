#pragma once
// A file-save dialog for tests: answers with a fixed path, or with a cancel when the path is
// empty, and records each request.

#include "platform/FileSaveDialog.h"

#include <QList>

namespace korvila {

// Answers with a fixed path, or with a cancel when the path is empty; records each request.
class FakeFileSaveDialog : public FileSaveDialog
{
public:
    struct Request
    {
        QString title;
        QString suggestedName;
        QString extension;
    };

    explicit FakeFileSaveDialog(QString answer = {}) : answer_(std::move(answer)) {}
    void answerWith(QString path) { answer_ = std::move(path); }
    void cancel() { answer_.clear(); }

    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName,
                                                       QString extension) override;

    const QList<Request>& requests() const { return requests_; }

private:
    QString answer_;
    QList<Request> requests_;
};

} // namespace korvila
