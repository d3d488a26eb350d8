#pragma once
// The application's wiring of the workspace: the order dialogs and actions and the cylinder panel
// plugged into a page's hooks. The program's main fills the hooks of the workspace options it hands
// the sign-in screen with it; anything else that shows the workspace as the operator sees it (the
// screenshots) calls the same function. The archives and the archiving run are wired the same way.

#include "workspace/WorkspaceContext.h"

#include <memory>

namespace korvila {

void installWorkspaceHooks(WorkspaceHooks& hooks);

struct WorkspaceOptions;
// The monthly archives every page reads through its own session, and the automatic archiving run
// at most once for all pages built from `options` (once after each start of the application).
void installWorkspaceArchives(WorkspaceOptions& options);

} // namespace korvila
