#include "shell/KorvilaMain.h"

#include "platform/ApplicationDirectory.h"
#include "platform/KeychainSecureStore.h"
#include "platform/Logging.h"
#include "shell/KorvilaBootstrap.h"
#include "ui/KorvilaTheme.h"

#include <QApplication>

#ifdef KORVILA_HAS_WORKSPACE
#include "workspace/WorkspaceWiring.h"
#endif

namespace korvila {

int korvilaMain(int argc, char** argv, const std::function<void(KorvilaBootstrap&)>& started)
{
    setApplicationIdentity();
    QApplication app(argc, argv);
    // Failures are handled where they happen and leave a line here (codes and timings only).
    installLogFile(applicationSupportDirectory());
    korvilaTheme(app);
#ifdef KORVILA_HAS_WORKSPACE
    // The order work and the cylinder panel plug into every workspace page through its hooks.
    installWorkspaceHooks(workspaceHooks());
#endif
    const auto store = std::make_shared<KeychainSecureStore>();
    StartupOptions startup;
    startup.store = store;
    AuthViewOptions view;
    view.store = store;
    KorvilaBootstrap bootstrap(std::move(startup), std::move(view));
    bootstrap.show();
    if (started) {
        started(bootstrap);
    }
    return app.exec();
}

} // namespace korvila
