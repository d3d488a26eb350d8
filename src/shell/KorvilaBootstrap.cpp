/*
 * Sets up the locale, the application root and the bootstrap window. The bootstrap shows a loading
 * screen and starts load() from its constructor. When the start-up hands over a controller, load()
 * stacks a KorvilaApp on top of the loading screen and makes it current. load() holds a QPointer
 * to the bootstrap because the window can be destroyed while the start-up is still being awaited.
 * Destruction deletes the app first and then disposes the start-up.
 */
#include "shell/KorvilaBootstrap.h"

#include "platform/Logging.h"
#include "ui/BrandLogo.h"
#include "ui/KorvilaTheme.h"
#include "ui/Navigator.h"
#include "ui/ScreenFit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTranslator>
#include <QVBoxLayout>

namespace korvila {

void useIndonesianLocale()
{
    // The function-local flag makes every call after the first return at once, so the process gets
    // only one default locale change and at most one translator.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    const QLocale indonesian(QLocale::Indonesian, QLocale::Indonesia);
    QLocale::setDefault(indonesian);
    // The toolkit's standard texts of its own widgets, when the system ships them.
    auto* translator = new QTranslator(qApp);
    // The translator is parented to the application. When no qtbase file is found for the locale,
    // it is deleted instead of being installed empty.
    if (translator->load(indonesian, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

KorvilaApp::KorvilaApp(AuthController* controller, AuthViewOptions options, QWidget* parent)
    : KorvilaWindow(parent)
{
    setObjectName(QStringLiteral("korvila-app"));
    setWindowTitle(QStringLiteral("Korvila"));
    useIndonesianLocale();
    setLocale(QLocale(QLocale::Indonesian, QLocale::Indonesia));
    authView_ = new AuthView(controller, std::move(options));
    navigator()->push(authView_);
}

KorvilaBootstrap::KorvilaBootstrap(StartupOptions startup, AuthViewOptions view, QWidget* parent)
    : QWidget(parent), startup_(new KorvilaStartup(std::move(startup), this)), viewOptions_(std::move(view)),
      stack_(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("korvila-bootstrap"));
    setWindowTitle(QStringLiteral("Korvila"));
    setWindowIcon(korvilaLogoIcon());
    // As large as the window was designed for, but never beyond the screen with its title bar.
    placeWindow(this, KorvilaWindow::preferredSize, KorvilaWindow::minimumWindowSize);
    auto* loading = new QWidget(this);
    loading->setObjectName(QStringLiteral("loading-screen"));
    auto* layout = new QVBoxLayout(loading);
    auto* progress = new QProgressBar(loading);
    progress->setObjectName(QStringLiteral("loading-indicator"));
    // A range of 0 to 0 turns the bar into an indeterminate busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setMaximumHeight(6);
    layout->addStretch();
    layout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addStretch();
    stack_->addWidget(loading);
    // The coroutine is started here and not awaited. The constructor returns at its first
    // suspension, and the loading screen stays current until load() resumes.
    load();
}

// app_ is a QPointer, so if the window closed while loading, the delete gets null and does
// nothing; disposal then follows directly.
KorvilaBootstrap::~KorvilaBootstrap()
{
    // Pages first (their waiters still find the controller), then the controller.
    delete app_.data();
    startup_->dispose();
}

QCoro::Task<> KorvilaBootstrap::load()
{
    // Checked after the await, because the bootstrap may be gone by the time the start-up hands
    // back a controller.
    QPointer<KorvilaBootstrap> self(this);
    AuthController* controller = nullptr;
    try {
        auto loading = startup_->load();
        controller = co_await std::move(loading);
    } catch (...) {
        // Only a closed window makes the load fail; the loading screen stays.
        qCInfo(logShell) << "start-up ended before it loaded:" << loggedCode().c_str();
        co_return;
    }
    if (!self || !controller) {
        co_return;
    }
    // The app becomes a second page of the stacked layout; the loading screen stays underneath but
    // is no longer current.
    app_ = new KorvilaApp(controller, viewOptions_, this);
    stack_->addWidget(app_);
    stack_->setCurrentWidget(app_);
    Q_EMIT appShown(app_);
}

} // namespace korvila
