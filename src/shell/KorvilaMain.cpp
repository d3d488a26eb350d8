#include "shell/KorvilaMain.h"

#include "platform/ApplicationDirectory.h"
#include "platform/KeychainSecureStore.h"
#include "platform/Logging.h"
#include "shell/KorvilaBootstrap.h"
#include "ui/KorvilaTheme.h"
#include "workspace/WorkspaceWiring.h"

#include <QApplication>

namespace korvila {

int korvilaMain(int argc, char** argv, const std::function<void(KorvilaBootstrap&)>& started)
{
    setApplicationIdentity();
    QApplication app(argc, argv);
    // Failures are handled where they happen and leave a line here (codes and timings only).
    installLogFile(applicationSupportDirectory());
    korvilaTheme(app);
    const auto store = std::make_shared<KeychainSecureStore>();
    StartupOptions startup;
    startup.store = store;
    AuthViewOptions view;
    view.workspace.store = store;
    // The order work and the cylinder panel plug into every workspace page the sign-in screen opens.
    installWorkspaceHooks(view.workspace.hooks);
    // Archived months read through each session; closing the books runs once per start.
    installWorkspaceArchives(view.workspace);
    KorvilaBootstrap bootstrap(std::move(startup), std::move(view));
    bootstrap.show();
    if (started) {
        started(bootstrap);
    }
    return app.exec();
}

} // namespace korvila
