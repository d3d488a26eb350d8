/*
 * The constructor puts the static handler in place of Qt's message handler and records itself in a
 * function-local static pointer. The handler appends each message to the capture that pointer
 * names. The destructor clears the pointer, then reinstalls the handler it replaced.
 */
#pragma once
// Test helper: collects every log message (as "category: text") while it lives, and passes
// nothing on. One at a time.

#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace korvila::test {

class LogCapture
{
public:
    LogCapture() : previous_(qInstallMessageHandler(&LogCapture::handle)) { current() = this; }
    ~LogCapture()
    {
        // Cleared before the old handler returns, so a message arriving in between is dropped
        // rather than written into a dying object.
        current() = nullptr;
        qInstallMessageHandler(previous_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return lines_; }
    QString text() const { return lines_.join(QLatin1Char('\n')); }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (LogCapture* capture = current()) {
            // A message without a category is stored as "default: text".
            capture->lines_.append(QString::fromUtf8(context.category ? context.category : "default") +
                                   QStringLiteral(": ") + message);
        }
    }

    QtMessageHandler previous_;
    QStringList lines_;
};

} // namespace korvila::test
