#pragma once
// The application's wiring of the workspace: the order dialogs and actions and the cylinder panel
// plugged into a page's hooks. Start-up fills the process-wide workspaceHooks() with it; anything
// else that shows the workspace as the operator sees it (the screenshots) calls the same function.

#include "workspace/WorkspacePage.h"

namespace korvila {

void installWorkspaceHooks(WorkspaceHooks& hooks);

} // namespace korvila
