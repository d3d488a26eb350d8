#pragma once
// The failure of every ledger rule: an exception carrying one upper-case code.

#include "domain/DomainCodes.h"

#include "json/Failure.h"

namespace korvila {

class RuleViolation : public Failure
{
public:
    using Failure::Failure;
};

} // namespace korvila
