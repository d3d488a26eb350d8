// Runs the application exactly as `korvila` does and prints, once the sign-in screen has been
// drawn for the first time, the wall-clock time in nanoseconds since the epoch ("drawn <ns>"),
// then quits. scripts/startup-time.sh compares it with the time it launched the process.

#include "shell/AuthView.h"
#include "shell/KorvilaBootstrap.h"
#include "shell/KorvilaMain.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace {

class FirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!done_ && event->type() == QEvent::Paint && qobject_cast<korvila::AuthView*>(watched)) {
            done_ = true;
            // The paint event is being handled now; report when it has been delivered.
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::printf("drawn %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    return korvila::korvilaMain(
        argc, argv, [](korvila::KorvilaBootstrap&) { qApp->installEventFilter(new FirstPaint(qApp)); });
}
