#pragma once
// The logging categories of the application, one per module. A log line carries codes, ids,
// counts and timings; never names, NIKs, e-mail addresses, keys, tokens, passwords, codes sent by
// mail or ledger content. `installLogFile` sends every line to a size-capped file as well.

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>
#include <exception>
#include <string>

namespace korvila {

Q_DECLARE_LOGGING_CATEGORY(logAccount)
Q_DECLARE_LOGGING_CATEGORY(logVault)
Q_DECLARE_LOGGING_CATEGORY(logSession)
Q_DECLARE_LOGGING_CATEGORY(logPlatform)
Q_DECLARE_LOGGING_CATEGORY(logLogbook)
Q_DECLARE_LOGGING_CATEGORY(logShell)
Q_DECLARE_LOGGING_CATEGORY(logWorkspace)

// The code of a failure for a log line: the code of a Failure, "UNKNOWN" for anything else (the
// text of a foreign exception may carry anything, so it is never logged).
std::string loggedCode(const std::exception_ptr& failure);
// The same for the exception being handled; call only inside a catch block.
std::string loggedCode();

// A log file that starts anew when it reaches `capBytes`: the full file becomes "<name>.1", the
// older ones move up by one and the oldest beyond `keep` is deleted. Safe to call from any thread.
class RotatingLogFile
{
public:
    RotatingLogFile(QString path, qint64 capBytes, int keep);
    void append(const QByteArray& line);
    const QString& path() const { return path_; }

private:
    void rotate();

    QString path_;
    qint64 capBytes_;
    int keep_;
};

inline constexpr qint64 logFileCap = 1024 * 1024;
inline constexpr int logFilesKept = 3;

// Writes every log message to "korvila.log" in `directory` (rotating at 1 MiB, keeping three older
// files) and passes it on to the handler that was installed before. Call once at start-up.
void installLogFile(const QString& directory);

} // namespace korvila
