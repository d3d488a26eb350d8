#pragma once
// The vault's one exception type, carrying one of the codes of VaultCodes.h.

#include "vault/VaultCodes.h"

#include "json/Failure.h"

namespace korvila {

class VaultFailure : public Failure
{
public:
    using Failure::Failure;
};

} // namespace korvila
