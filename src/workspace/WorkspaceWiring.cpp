/*
 * Plugs the order and cylinder hooks into a page's hook set. It also gives the options a factory
 * that wraps each ledger session in SessionArchives, plus one shared automatic-archiving flag that
 * starts false.
 */
#include "workspace/WorkspaceWiring.h"

#include "session/SessionArchives.h"
#include "workspace/CylinderPanel.h"
#include "workspace/OrderActions.h"
#include "workspace/WorkspacePage.h"

namespace korvila {

void installWorkspaceHooks(WorkspaceHooks& hooks)
{
    installOrderHooks(hooks);
    installCylinderHooks(hooks);
}

void installWorkspaceArchives(WorkspaceOptions& options)
{
    options.archives = [](const LedgerSessionPtr& session) -> std::shared_ptr<LedgerArchives> {
        return std::make_shared<SessionArchives>(session);
    };
    options.automaticArchiving = std::make_shared<bool>(false);
}

} // namespace korvila
