#pragma once
// The application's wiring of the workspace: the order dialogs and actions and the cylinder panel
// plugged into a page's hooks. The program's main fills the hooks of the workspace options it hands
// the sign-in screen with it; anything else that shows the workspace as the operator sees it (the
// screenshots) calls the same function.

#include "workspace/WorkspaceContext.h"

namespace korvila {

void installWorkspaceHooks(WorkspaceHooks& hooks);

} // namespace korvila
