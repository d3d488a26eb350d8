#include "workspace/WorkspaceWiring.h"

#include "workspace/CylinderPanel.h"
#include "workspace/OrderActions.h"

namespace korvila {

void installWorkspaceHooks(WorkspaceHooks& hooks)
{
    installOrderHooks(hooks);
    installCylinderHooks(hooks);
}

} // namespace korvila
