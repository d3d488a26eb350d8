/*
 * Builds order rules that take new identifiers from newKorvilaId and time stamps from the
 * session's clock.
 */
#include "workspace/SessionRules.h"

#include "domain/Ids.h"
#include "session/LedgerSession.h"

namespace korvila {

OrderRules rulesFor(const LedgerSession& session)
{
    return OrderRules(newKorvilaId, session.clock());
}

} // namespace korvila
