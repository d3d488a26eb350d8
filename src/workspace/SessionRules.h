#pragma once
// The one way a screen builds the rule object for the open ledger: new identifiers from
// newKorvilaId, time stamps from the session's clock (so a test's fixed clock reaches every rule).

#include "domain/OrderRules.h"

namespace korvila {

class LedgerSession;

OrderRules rulesFor(const LedgerSession& session);

} // namespace korvila
