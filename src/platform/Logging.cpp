/*
 * Defines the application's logging categories and a file sink for Qt messages. installLogFile
 * installs a handler that formats each message as a UTC timestamp, level letter, category and
 * text, appends it to a RotatingLogFile, then forwards it to the handler installed before. Appends
 * of all RotatingLogFile objects share one process-wide mutex, so rotating and writing never
 * interleave between threads.
 */
#include "platform/Logging.h"

#include "json/Failure.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <mutex>

namespace korvila {

Q_LOGGING_CATEGORY(logAccount, "korvila.account")
Q_LOGGING_CATEGORY(logVault, "korvila.vault")
Q_LOGGING_CATEGORY(logSession, "korvila.session")
Q_LOGGING_CATEGORY(logPlatform, "korvila.platform")
Q_LOGGING_CATEGORY(logLogbook, "korvila.logbook")
Q_LOGGING_CATEGORY(logShell, "korvila.shell")
Q_LOGGING_CATEGORY(logWorkspace, "korvila.workspace")

std::string loggedCode(const std::exception_ptr& failure)
{
    // An empty exception_ptr means there was no failure, logged as NONE.
    if (!failure) {
        return "NONE";
    }
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& e) {
        return e.code();
    } catch (...) {
        // A foreign exception's text may carry anything; only the fact is logged.
        return "UNKNOWN";
    }
}

std::string loggedCode()
{
    // Outside a catch block current_exception is empty, so this gives NONE.
    return loggedCode(std::current_exception());
}

namespace {

std::mutex& fileMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

RotatingLogFile::RotatingLogFile(QString path, qint64 capBytes, int keep)
    : path_(std::move(path)), capBytes_(capBytes), keep_(keep)
{
}

void RotatingLogFile::rotate()
{
    // With keep 3: .3 is deleted, .2 becomes .3, .1 becomes .2, then the live file becomes .1.
    // Renames run oldest first because QFile::rename does not replace an existing name.
    QFile::remove(path_ + QStringLiteral(".%1").arg(keep_));
    for (int i = keep_ - 1; i >= 1; --i) {
        QFile::rename(path_ + QStringLiteral(".%1").arg(i), path_ + QStringLiteral(".%1").arg(i + 1));
    }
    QFile::rename(path_, path_ + QStringLiteral(".1"));
}

void RotatingLogFile::append(const QByteArray& line)
{
    const std::lock_guard guard(fileMutex());
    const qint64 size = QFileInfo(path_).size();
    // A line is never split: a missing or empty file takes it even when it alone exceeds the cap,
    // while a non-empty file rotates when the line would push it past the cap.
    if (size > 0 && size + line.size() > capBytes_) {
        rotate();
    }
    QFile file(path_);
    // When the file cannot be opened the line is dropped.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(line);
    }
}

namespace {

std::unique_ptr<RotatingLogFile>& logFile()
{
    static std::unique_ptr<RotatingLogFile> file;
    return file;
}

QtMessageHandler& previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

char levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtInfoMsg:
        return 'I';
    case QtWarningMsg:
        return 'W';
    case QtCriticalMsg:
        return 'C';
    case QtFatalMsg:
        return 'F';
    }
    return '?';
}

void writeToLogFile(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (const auto& file = logFile()) {
        QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        line += ' ';
        line += levelLetter(type);
        line += ' ';
        line += context.category ? context.category : "default";
        line += ": ";
        line += message.toUtf8();
        line += '\n';
        file->append(line);
    }
    if (const QtMessageHandler previous = previousHandler()) {
        previous(type, context, message);
    }
}

} // namespace

void installLogFile(const QString& directory)
{
    QDir().mkpath(directory);
    logFile() = std::make_unique<RotatingLogFile>(QDir(directory).filePath(QStringLiteral("korvila.log")),
                                                  logFileCap, logFilesKept);
    const QtMessageHandler previous = qInstallMessageHandler(writeToLogFile);
    // On a second call the previous handler would be this one; storing it would make the handler
    // forward to itself without end.
    if (previous != writeToLogFile) {
        previousHandler() = previous;
    }
}

} // namespace korvila
