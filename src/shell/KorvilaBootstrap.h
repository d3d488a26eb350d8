#pragma once
// The root of the user interface. KorvilaBootstrap is the one top-level window: it starts the
// start-up load once, when it is built, shows a bare themed screen with a centred progress
// indicator until the controller exists, and then the application root KorvilaApp with that
// controller. Destroying the bootstrap takes the pages down first and then disposes the
// controller, which closes the workspace, the data-security objects and the gateway.
//
// KorvilaApp is the application root: the main window (navigator and snack bar) titled
// "Korvila", the Indonesian (Indonesia) locale, and the sign-in screen AuthView as its home.

#include "shell/AuthView.h"
#include "shell/KorvilaStartup.h"
#include "ui/KorvilaWindow.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace korvila {

class KorvilaApp : public KorvilaWindow
{
    Q_OBJECT
public:
    KorvilaApp(AuthController* controller, AuthViewOptions options = {}, QWidget* parent = nullptr);
    AuthView* authView() const { return authView_; }

private:
    AuthView* authView_;
};

class KorvilaBootstrap : public QWidget
{
    Q_OBJECT
public:
    KorvilaBootstrap(StartupOptions startup, AuthViewOptions view = {}, QWidget* parent = nullptr);
    ~KorvilaBootstrap() override;

    KorvilaStartup* startup() const { return startup_; }
    // The application root once the controller exists; null while loading.
    KorvilaApp* app() const { return app_; }

Q_SIGNALS:
    // The application root replaced the loading screen.
    void appShown(KorvilaApp* app);

private:
    QCoro::Task<> load();

    KorvilaStartup* startup_;
    AuthViewOptions viewOptions_;
    QStackedLayout* stack_;
    QPointer<KorvilaApp> app_;
};

// Sets the locale of the application (Indonesian, Indonesia) and installs the toolkit's own
// Indonesian texts when the system has them. Idempotent.
void useIndonesianLocale();

} // namespace korvila
