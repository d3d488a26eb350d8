#pragma once
// Header-only helpers for widget tests: one QApplication for the test program, finding a
// control by its objectName key with a clear failure, waiting for a condition while the event
// loop runs, and saving a PNG of a widget (for screenshots).

#include "RunTask.h"
#include "ui/WheelGuard.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

// Readable QString values in GoogleTest failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace korvila::test {

// The test program's QApplication, created on first use (offscreen unless the environment
// chose a platform), with the application-wide wheel rule of the product. Call it before any
// widget exists.
inline QApplication& ensureApplication()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *app;
    }
    if (QCoreApplication::instance()) {
        throw std::logic_error("a QCoreApplication exists already; call ensureApplication() first");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "korvila-gui-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: a QApplication torn down among the exit handlers outlives Qt's own
    // globals and crashes the test program after its last test.
    static QApplication* app = new QApplication(argc, argv);
    WheelGuard::install(*app);
    return *app;
}

// Every objectName under `root`, for failure messages.
inline QString keysUnder(const QObject* root)
{
    QStringList keys;
    for (const QObject* child : root->findChildren<QObject*>()) {
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_"))) {
            keys.append(child->objectName());
        }
    }
    keys.removeDuplicates();
    keys.sort();
    return keys.join(QStringLiteral(", "));
}

// The control with objectName `key` under `root` (or `root` itself); throws with the keys that
// do exist when there is none or it is not a T.
template <typename T = QWidget> T* find(QObject* root, const QString& key)
{
    if (root && root->objectName() == key) {
        if (auto* self = qobject_cast<T*>(root)) {
            return self;
        }
    }
    if (T* found = root ? root->findChild<T*>(key) : nullptr) {
        return found;
    }
    const bool other = root && root->findChild<QObject*>(key);
    throw std::runtime_error(
        "no " + std::string(T::staticMetaObject.className()) + " with key \"" + key.toStdString() + "\"" +
        (other ? " (a control of another type has it)" : "") +
        "; keys present: " + (root ? keysUnder(root).toStdString() : std::string("<no root>")));
}

// Whether a control with that key exists under `root`.
inline bool has(const QObject* root, const QString& key)
{
    return root && root->findChild<QObject*>(key) != nullptr;
}

// Runs the event loop until `condition` holds or the time-out passes; returns the condition.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

// Lays the widget out at `size` and shows it (offscreen), so geometry and painting are real.
inline void showAt(QWidget* widget, QSize size)
{
    widget->resize(size);
    widget->show();
    QApplication::processEvents();
}

// Saves what `widget` shows as a PNG at `path` (folders are created); returns success.
inline bool savePng(QWidget* widget, const QString& path)
{
    QApplication::processEvents();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return widget->grab().save(path, "PNG");
}

} // namespace korvila::test
